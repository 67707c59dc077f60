// Transparent means paper: a PNG or TIFF logo on a transparent ground gets no dot there,
// not even the white dot of -wy, while the same picture on an opaque white ground keeps
// it; the mask follows the reduction of wide pictures and the scaling of -m and -n.
#include <gtest/gtest.h>

#include <string>

#include "readers/paper_rows.hpp"
#include "run/paper_mask.hpp"
#include "support/picture_fixtures.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

constexpr int kW = 40, kH = 30, kBorder = 6;

bool in_border(int x, int y) { return x < kBorder || y < kBorder || x >= kW - kBorder || y >= kH - kBorder; }

// A grey ramp inside a border that is white and, with alpha, wholly transparent.
void write_logo(const std::string& name, bool alpha) {
  const std::string script =
      "from PIL import Image\n"
      "W, H, B = " + std::to_string(kW) + ", " + std::to_string(kH) + ", " + std::to_string(kBorder) + "\n"
      "im = Image.new('RGBA' if " + (alpha ? "True" : "False") + " else 'RGB', (W, H))\n"
      "for y in range(H):\n"
      "    for x in range(W):\n"
      "        border = x < B or y < B or x >= W - B or y >= H - B\n"
      "        v = 255 if border else (x * 9 + y * 5) % 230\n"
      "        im.putpixel((x, y), (v, v, v, 0 if border else 255)[:len(im.mode)])\n"
      "name = '" + name + "'\n"
      "if name.endswith('.tif'): im.save(name, compression='tiff_lzw')\n"
      "elif name.startswith('interlaced'): im.save('base.png')\n"
      "else: im.save(name)\n";
  write_file("logo.py", std::vector<std::uint8_t>(script.begin(), script.end()));
  ASSERT_TRUE(encode("/usr/bin/python3 logo.py"));
  if (name.rfind("interlaced", 0) == 0) {
    ASSERT_TRUE(encode("/usr/bin/convert base.png -interlace PNG " + name));
  }
}

// The halftoned picture kept by the q key after the grey preview: rows of 1-bit pixels,
// 1 = paper.
struct Halftoned {
  std::vector<std::uint8_t> bytes;
  int row_bytes = 0;
  bool dot(int x, int y) const {
    return (bytes[static_cast<std::size_t>(y) * row_bytes + x / 8] & (0x80 >> (x % 8))) == 0;
  }
};

Halftoned halftone(const std::string& picture, std::vector<std::string> options) {
  options.insert(options.end(), {"-ay", "-flogo", picture});
  RunResult r = run_in_process(options, {{"KALMOSA_PREVIEW", "snapshot:shots"}}, "q");
  EXPECT_EQ(r.exit_status, 0) << r.output;
  Halftoned h;
  const std::string length = "Length of temporary file logo.tmp ";
  const std::size_t at = r.output.find(length);
  EXPECT_NE(at, std::string::npos) << r.output;
  if (at == std::string::npos) return h;
  h.row_bytes = std::stoi(r.output.substr(at + length.size()));
  h.bytes = read_file("logo.tmp");
  return h;
}

// Dots of the cells of picture pixels in the border, and of those inside, with u × c cells.
struct DotCount {
  int border = 0;
  int inside = 0;
};
DotCount count_dots(const Halftoned& h, int u, int c) {
  DotCount n;
  const int rows = static_cast<int>(h.bytes.size()) / std::max(1, h.row_bytes);
  for (int y = 0; y < std::min(rows, kH * c); ++y)
    for (int x = 0; x < kW * u; ++x)
      if (h.dot(x, y)) ++(in_border(x / u, y / c) ? n.border : n.inside);
  return n;
}

TEST(TransparentPaper, NoDotWhereThePictureIsTransparent) {
  if (run_command({"/usr/bin/python3", "-c", "import PIL"}).exit_status != 0) GTEST_SKIP() << "Pillow missing";
  ScratchDir dir;
  const struct {
    const char* name;
    std::vector<std::string> options;
    int u, c;
  } cases[] = {
      {"logo.png", {}, 2, 2},
      {"interlaced.png", {}, 2, 2},
      {"logo.tif", {}, 2, 2},
      // Cells taller than wide reach into their neighbours and are drawn without the field
      // codes; their white dot shows.
      {"logo.png", {"-u2", "-c3", "-dn"}, 2, 3},
      // The carried error method prints the white dot on white and must leave paper alone.
      {"logo.png", {"-ky"}, 2, 2},
  };
  for (const auto& c : cases) {
    for (bool alpha : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (alpha ? " with alpha" : " opaque") + " " +
                   (c.options.empty() ? "" : c.options[0]));
      write_logo(c.name, alpha);
      const Halftoned h = halftone(c.name, c.options);
      ASSERT_FALSE(h.bytes.empty());
      const DotCount n = count_dots(h, c.u, c.c);
      EXPECT_GT(n.inside, 0);
      if (alpha) {
        EXPECT_EQ(n.border, 0);
      } else {
        EXPECT_GT(n.border, 0);  // the white dot, one in four cells
      }
    }
  }
}

TEST(TransparentPaper, WhatStaysPaperWhenThePictureIsReducedOrScaled) {
  // 10 pixels reduced by 3: a block is paper only when every pixel of it is.
  PaperMask mask;
  PaperRows rows(10, 4, 3, mask);
  const std::uint8_t first[10] = {1, 1, 1, 1, 1, 0, 1, 1, 1, 1};
  rows.push(first);
  rows.push(first);
  rows.push(first);
  rows.push(nullptr);  // the last block, one row high, has no paper
  rows.finish();
  ASSERT_FALSE(mask.empty());
  EXPECT_EQ(mask.width, 4);
  EXPECT_EQ(mask.rows, 2);
  std::uint8_t flags[4];
  EXPECT_TRUE(mask.row_flags(0, 4, flags));
  EXPECT_EQ(std::vector<std::uint8_t>(flags, flags + 4), (std::vector<std::uint8_t>{1, 0, 1, 1}));
  EXPECT_FALSE(mask.row_flags(1, 4, flags));

  // No transparent pixel: no mask at all.
  PaperMask none;
  PaperRows opaque(10, 2, 1, none);
  const std::uint8_t zeros[10] = {};
  opaque.push(zeros);
  opaque.push(nullptr);
  opaque.finish();
  EXPECT_TRUE(none.empty());

  // Scaled 8 × 8 with a transparent left half to 16 × 4: the inside of the half stays paper,
  // the columns at its edge do not.
  PaperMask half;
  PaperRows source(8, 8, 1, half);
  const std::uint8_t left[8] = {1, 1, 1, 1, 0, 0, 0, 0};
  for (int y = 0; y < 8; ++y) source.push(left);
  source.finish();
  const PaperMask scaled = half.scaled(16, 4);
  ASSERT_EQ(scaled.width, 16);
  std::uint8_t wide[16];
  for (int y = 0; y < 4; ++y) {
    scaled.row_flags(y, 16, wide);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(wide[x], x < 6 ? 1 : 0) << x << "," << y;
  }
}

}  // namespace
}  // namespace kalmosa::testing
