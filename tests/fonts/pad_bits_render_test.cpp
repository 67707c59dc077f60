// Black-and-white pictures whose width is no multiple of 8, stored by real encoders with
// pad bits that read as ink: TIFFs read in place, and ILBM and IMG files read with the
// inversion that makes their zero pad bits black. Typeset by TeX and rendered by dvipng,
// each must be the picture, pixel for pixel, without a bar along its right edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/bitmap_fixture.hpp"
#include "support/tex_render.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

using testing::Bitmap;
using testing::ink_box;
using testing::render_pic;

// Ink in the middle rows only, reaching the last column in some of them, with white
// margins above and below, but for one black first pixel. Few rows, so that the
// directory that ImageMagick writes after them stays where the reader looks for it.
Bitmap picture(int width) {
  Bitmap bitmap(width, 33);
  for (int y = 4; y < 29; ++y)
    for (int x = 3; x < width; ++x)
      if ((x * 7 + y * 3) % 11 < 4 || (y % 9 < 3 && x > width - 30)) bitmap.set(x, y);
  bitmap.set(0, 0);  // a black first pixel, so that ILBM colour 0 is black
  return bitmap;
}

void write_pbm(const std::string& path, const Bitmap& bitmap, bool negative) {
  std::vector<std::uint8_t> bytes = bitmap.raw(!negative);  // PBM: 1 is black
  const std::string header = "P4\n" + std::to_string(bitmap.width()) + " " + std::to_string(bitmap.height()) + "\n";
  bytes.insert(bytes.begin(), header.begin(), header.end());
  testing::write_file(path, bytes);
}

std::vector<std::string> rows_of(const Bitmap& bitmap) {
  std::vector<std::string> rows;
  for (int y = 0; y < bitmap.height(); ++y) {
    std::string row;
    for (int x = 0; x < bitmap.width(); ++x) row += bitmap.black(x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

struct Encoder {
  const char* file;
  const char* command;  // writes `file` from pic.pbm, or from neg.pbm, the negative
  std::vector<std::string> options;
};

TEST(PadBitsRendering, PicturesWithInkPadBitsRenderAsThePicture) {
  for (const char* tool : {"tex", "dvipng", "/usr/bin/python3", "/usr/bin/convert", "pamtotiff", "ppmtoilbm", "pbmtogem"})
    if (!testing::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  const Encoder encoders[] = {
      {"pic.tif", "/usr/bin/python3 -c \"from PIL import Image; Image.open('pic.pbm').save('pic.tif')\"", {}},
      {"pic.tif", "/usr/bin/convert pic.pbm -compress none -endian LSB -define quantum:polarity=min-is-black pic.tif", {}},
      {"pic.tif", "/usr/bin/convert pic.pbm -compress none -endian MSB -define quantum:polarity=min-is-white pic.tif", {}},
      {"pic.tif", "/usr/bin/convert pic.pbm -compress none -endian MSB -define quantum:polarity=min-is-black pic.tif", {}},
      {"pic.tif", "pamtotiff -minisblack pic.pbm > pic.tif", {}},
      {"pic.tif", "pamtotiff -miniswhite pic.pbm > pic.tif", {}},
      // Zero pad bits that read as black: colour 0 of this encoder's one plane (the colour
      // of the first pixel), and clear bits of the negative read inverted.
      {"pic.lbm", "ppmtoilbm pic.pbm > pic.lbm", {}},
      {"pic.img", "pbmtogem neg.pbm > pic.img", {"-iy"}},
  };
  for (int width : {203, 201, 199}) {
    const Bitmap bitmap = picture(width);
    const std::vector<std::string> want = ink_box(rows_of(bitmap));
    for (const Encoder& e : encoders) {
      SCOPED_TRACE(std::to_string(width) + ": " + e.command);
      testing::ScratchDir dir;
      write_pbm("pic.pbm", bitmap, false);
      write_pbm("neg.pbm", bitmap, true);
      ASSERT_EQ(testing::run_command({"sh", "-c", std::string(e.command) + " 2>/dev/null"}).exit_status, 0);
      std::vector<std::string> options = e.options;
      options.insert(options.end(), {"-fpic", e.file});
      testing::RunResult run = testing::run_in_process(options);
      ASSERT_EQ(run.exit_status, 0) << run.output;
      std::string log;
      const std::vector<std::string> rendered = ink_box(testing::render_pic(log));
      ASSERT_FALSE(rendered.empty()) << log;
      EXPECT_EQ(rendered.size(), want.size());
      EXPECT_EQ(rendered[0].size(), want[0].size());
      EXPECT_TRUE(rendered == want) << "the rendering differs from the picture";
    }
  }
}

}  // namespace
}  // namespace kalmosa
