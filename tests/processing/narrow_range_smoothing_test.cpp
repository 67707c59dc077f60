// Grey pictures of a narrow range, where one raw sample step is worth more than one
// halftone level: the error smoothing must not darken them in stripes, so the share of
// dots stays near the one of the same picture without smoothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "processing/halftone_fixture.hpp"

namespace kalmosa {
namespace {

using testing::ScratchDir;

double dot_share(const std::string& picture, const std::vector<std::string>& options) {
  std::vector<std::string> parameters = options;
  parameters.push_back(picture);
  testing::Halftoned h = testing::halftone_picture_file(parameters);
  EXPECT_FALSE(h.ended) << h.console;
  const std::vector<std::string> rows = testing::ascii_rows(h.temp_file, h.picture.row_bytes, h.picture.width);
  std::size_t dots = 0, pixels = 0;
  for (const std::string& row : rows) {
    for (char p : row) dots += p == '#';
    pixels += row.size();
  }
  return pixels == 0 ? -1.0 : static_cast<double>(dots) / static_cast<double>(pixels);
}

bool encode(const std::string& command) {
  return testing::run_command({"sh", "-c", command + " 2>/dev/null"}).exit_status == 0;
}

// 160 × 120 pixels of 34 neighbouring greys, 110 to 143: soft waves and a little noise.
void write_34_grey_pgm(const std::string& path) {
  const int width = 160, height = 120;
  std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  unsigned noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const double wave = std::sin(x / 13.0) * std::cos(y / 17.0) * 0.4 + (x + y) / 560.0;
      const int grey = 110 + std::clamp(static_cast<int>(16.5 + 33 * wave) + static_cast<int>(noise >> 29) - 3, 0, 33);
      pgm += static_cast<char>(grey);
    }
  testing::write_text(path, pgm);
}

TEST(NarrowRangeSmoothing, KeepsTheShareOfDotsOfThePictureWithoutIt) {
  for (const char* tool : {"/usr/bin/convert", "ppmtopcx"})
    if (!testing::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  ScratchDir dir;
  // ImageMagick writes its granite in its own few colours: a 4-bit GIF of a narrow range.
  ASSERT_TRUE(encode("/usr/bin/convert granite: granite.gif"));
  write_34_grey_pgm("greys.pgm");
  ASSERT_TRUE(encode("ppmtopcx -8bit greys.pgm > greys.pcx"));
  struct Case {
    const char* picture;
    const char* cell;
  };
  const Case cases[] = {{"granite.gif", "-u2"}, {"granite.gif", "-u3"}, {"greys.pcx", "-u2"}, {"greys.pcx", "-u3"},
                        {"greys.pcx", "-u4"},   {"greys.pcx", "-u5"},   {"greys.pcx", "-u6"}, {"greys.pcx", "-u7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " " + c.cell);
    const double without = dot_share(c.picture, {c.cell, "-dn", "-fplain"});
    const double with = dot_share(c.picture, {c.cell, "-dy", "-fsmooth"});
    ASSERT_GT(without, 0.0);
    EXPECT_NEAR(with, without, 0.04);
  }
}

}  // namespace
}  // namespace kalmosa
