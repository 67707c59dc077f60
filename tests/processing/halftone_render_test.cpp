// Grey pure bitmaps through the whole conversion, typeset by plain TeX and rendered by
// dvipng at the printer resolution: the rendering is the halftoned picture, pixel for
// pixel, and its darker half carries more dots.
#include <gtest/gtest.h>

#include <sstream>

#include "processing/halftone_fixture.hpp"
#include "support/tex_render.hpp"

namespace kalmosa {
namespace {

using testing::ink_box;
using testing::render_pic;
using testing::ScratchDir;

int dots(const std::vector<std::string>& rows, double x0, double x1) {
  int count = 0;
  for (std::size_t y = rows.size() / 10; y < rows.size() * 9 / 10; ++y) {
    const std::string& row = rows[y];
    for (std::size_t x = static_cast<std::size_t>(row.size() * x0); x < row.size() * x1; ++x) count += row[x] == '#';
  }
  return count;
}

struct RenderCase {
  std::vector<std::string> options;
  int bits;
  int width, rows;  // samples
  int out_width, out_rows;
  int fonts;
};

TEST(HalftoneRendering, TypesetPictureIsTheHalftone) {
  for (const char* tool : {"tex", "dvipng", "/usr/bin/python3"})
    if (!testing::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  const RenderCase cases[] = {
      {{}, 8, 100, 60, 200, 120, 1},
      // Gaps and separator rows; 8 × 3 characters in two fonts.
      {{"-u3", "-sy", "-ry"}, 8, 150, 60, 1050, 420, 2},
      // Few greys and a cell that is not square.
      {{"-x4", "-u3", "-c2"}, 4, 120, 50, 360, 100, 1},
  };
  for (const RenderCase& c : cases) {
    // A black frame, a dark left half and a light right half.
    const int black = 0, dark = c.bits == 8 ? 70 : 4, light = c.bits == 8 ? 190 : 11;
    std::vector<std::uint8_t> picture;
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool frame = x < 2 || y < 2 || x >= c.width - 2 || y >= c.rows - 2;
        const int v = frame ? black : x < c.width / 2 ? dark : light;
        if (c.bits == 8) picture.push_back(static_cast<std::uint8_t>(v));
        else if (x % 2 == 0) picture.push_back(static_cast<std::uint8_t>(v << 4));
        else picture.back() |= static_cast<std::uint8_t>(v);
      }
    }
    std::vector<std::string> parameters = c.options;
    parameters.insert(parameters.begin(),
                      {"-gy", "-fpic", "-l" + std::to_string(c.width * c.bits / 8)});
    parameters.push_back("pic.raw");

    std::vector<std::string> halftone;
    {
      ScratchDir dir;
      testing::write_file("pic.raw", picture);
      testing::Halftoned h = testing::halftone_picture_file(parameters);
      ASSERT_FALSE(h.ended) << h.console;
      ASSERT_EQ(h.picture.width, c.out_width);
      ASSERT_EQ(h.picture.rows, c.out_rows);
      halftone = ink_box(testing::ascii_rows(h.temp_file, h.picture.row_bytes, h.picture.width));
    }

    ScratchDir dir;
    testing::write_file("pic.raw", picture);
    testing::RunResult run = testing::run_in_process(parameters);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_FALSE(testing::file_exists("pic.tmp"));
    EXPECT_EQ(testing::file_exists("picb.tfm"), c.fonts == 2);
    std::string log;
    const std::vector<std::string> rendered = render_pic(log);
    ASSERT_FALSE(rendered.empty()) << log;
    EXPECT_EQ(rendered.size(), halftone.size()) << c.out_width;
    EXPECT_EQ(rendered[0].size(), halftone[0].size()) << c.out_width;
    EXPECT_TRUE(rendered == halftone) << c.out_width << " x " << c.out_rows << ": the rendering differs";
    EXPECT_GT(dots(rendered, 0.1, 0.45), dots(rendered, 0.55, 0.9) * 3 / 2) << c.out_width;
  }
}

}  // namespace
}  // namespace kalmosa
