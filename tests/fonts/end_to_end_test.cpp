// Whole conversions of black-and-white pictures checked with the real tools: tftopl reads
// every TFM, pktype every PK file, each character's raster equals the cell it came from,
// and dvipng renders the typeset picture to exactly the picture's ink box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run/run.hpp"
#include "fonts/bitmap_fixture.hpp"
#include "support/pk_reader.hpp"
#include "support/pxl_reader.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

using testing::Bitmap;

// The character cells at a resolution, as the converter chooses them.
struct CellGrid {
  int dpi, width, height, per_font;
};
constexpr CellGrid k300Dpi{300, 144, 150, 21};
constexpr CellGrid k16Dpi{16, 8, 8, 76};
constexpr int kCellWidth = k300Dpi.width;
constexpr int kCellHeight = k300Dpi.height;

// The ink box as the converter trims it: the left margin in whole bytes, the other margins
// pixel by pixel.
struct InkBox {
  int x0 = 0, y0 = 0, width = 0, height = 0;
};

InkBox ink_box_of(const Bitmap& bitmap) {
  int min_x = bitmap.width(), max_x = -1, min_y = bitmap.height(), max_y = -1;
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x)
      if (bitmap.black(x, y)) {
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
      }
  InkBox box;
  box.x0 = min_x / 8 * 8;
  box.y0 = min_y;
  box.width = max_x + 1 - box.x0;
  box.height = max_y + 1 - min_y;
  return box;
}

// The rows of a cell as the PK reader shows them, '*' black, white top rows dropped (an
// all-white cell keeps its last row).
std::vector<std::string> cell_rows(const Bitmap& bitmap, int x0, int y0, int width, int height) {
  std::vector<std::string> rows;
  for (int y = y0; y < y0 + height; ++y) {
    std::string row;
    for (int x = x0; x < x0 + width; ++x) row += bitmap.black(x, y) ? '*' : '.';
    if (rows.empty() && row.find('*') == std::string::npos && y + 1 < y0 + height) continue;
    rows.push_back(row);
  }
  return rows;
}

// A PNM file (P4, P5 or P6) as black (true) and white pixels: dark below half.
struct Image {
  int width = 0, height = 0;
  std::vector<bool> black;
};

Image read_pnm(const std::string& path) {
  const std::vector<std::uint8_t> bytes = testing::read_file(path);
  Image image;
  std::size_t at = 0;
  auto number = [&]() {
    while (at < bytes.size() && (std::isspace(bytes[at]) || bytes[at] == '#')) {
      if (bytes[at] == '#')
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      else
        ++at;
    }
    int v = 0;
    while (at < bytes.size() && std::isdigit(bytes[at])) v = v * 10 + (bytes[at++] - '0');
    return v;
  };
  if (bytes.size() < 2 || bytes[0] != 'P') return image;
  const char kind = static_cast<char>(bytes[1]);
  at = 2;
  image.width = number();
  image.height = number();
  const int max_value = kind == '4' ? 1 : number();
  ++at;  // the single blank before the pixels
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  image.black.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (kind == '4') {
      const std::size_t row = i / image.width, column = i % image.width;
      const std::size_t byte = at + row * ((image.width + 7) / 8) + column / 8;
      image.black[i] = byte < bytes.size() && (bytes[byte] & (0x80 >> (column % 8))) != 0;
    } else {
      const std::size_t channels = kind == '6' ? 3 : 1;
      const std::size_t byte = at + i * channels;
      image.black[i] = byte < bytes.size() && bytes[byte] * 2 < max_value;
    }
  }
  return image;
}

// One character cell of the picture: its font, code, width and rows as the font stores them.
struct Cell {
  int font = 0;
  std::uint32_t code = 0;
  int width = 0;
  std::vector<std::string> rows;
};

std::vector<Cell> cells_of(const Bitmap& bitmap, const CellGrid& grid) {
  const InkBox box = ink_box_of(bitmap);
  const int columns = (box.width + grid.width - 1) / grid.width;
  const int grid_rows = (box.height + grid.height - 1) / grid.height;
  std::vector<Cell> cells;
  for (int n = 0; n < columns * grid_rows; ++n) {
    const int x0 = box.x0 + n % columns * grid.width, y0 = box.y0 + n / columns * grid.height;
    Cell cell;
    cell.font = n / grid.per_font;
    cell.code = static_cast<unsigned char>(kCharacterCodes[n % grid.per_font]);
    cell.width = std::min(grid.width, box.x0 + box.width - x0);
    cell.rows = cell_rows(bitmap, x0, y0, cell.width, std::min(grid.height, box.y0 + box.height - y0));
    cells.push_back(cell);
  }
  return cells;
}

std::string font_file(const char* pattern, int font) {
  std::string path = pattern;
  path.replace(path.find("%c"), 2, 1, kLowerFontLetters[font]);
  return path;
}

// Converts `bitmap` as the pure bitmap pict.raw with `options`; the run must succeed.
void convert(const Bitmap& bitmap, std::vector<std::string> options,
             const std::map<std::string, std::string>& env = {}) {
  testing::write_file("pict.raw", bitmap.raw());
  options.push_back("-l" + std::to_string(bitmap.row_bytes()));
  options.push_back("pict.raw");
  testing::RunResult run = testing::run_in_process(options, env);
  ASSERT_EQ(run.exit_status, 0) << run.output;
}

struct Layout {
  std::map<std::string, std::string> env;
  std::string pk_folder;   // made before the run
  const char* pk_pattern;  // %c: the font letter
  CellGrid grid = k300Dpi;
};

// Converts `bitmap` into PK fonts and checks every output file.
void convert_and_check(const Bitmap& bitmap, const Layout& layout, const std::string& what) {
  SCOPED_TRACE(what);
  testing::ScratchDir dir;
  if (!layout.pk_folder.empty()) std::filesystem::create_directory(layout.pk_folder);
  const int dpi = layout.grid.dpi;
  convert(bitmap, {"-h" + std::to_string(dpi)}, layout.env);
  const InkBox box = ink_box_of(bitmap);
  const std::vector<Cell> cells = cells_of(bitmap, layout.grid);
  const int fonts = cells.back().font + 1;

  std::vector<testing::PkFont> pk;
  for (int f = 0; f < fonts; ++f) {
    const std::string tfm = font_file("pict%c.tfm", f);
    testing::RunResult pl = testing::run_command({"tftopl", tfm});
    EXPECT_EQ(pl.exit_status, 0) << tfm;
    EXPECT_EQ(pl.output.find("Bad TFM"), std::string::npos) << pl.output;
    EXPECT_EQ(pl.output.find("WARNING"), std::string::npos) << pl.output;

    const std::string path = font_file(layout.pk_pattern, f);
    testing::RunResult type = testing::run_command({"pktype", path});
    EXPECT_EQ(type.exit_status, 0) << path << "\n" << type.output;
    EXPECT_EQ(type.output.find("Bad"), std::string::npos) << type.output;
    pk.push_back(testing::read_pk_file(path));
  }
  EXPECT_FALSE(testing::file_exists(font_file("pict%c.tfm", fonts)));

  for (std::size_t n = 0; n < cells.size(); ++n) {
    const Cell& cell = cells[n];
    const testing::PkGlyph& glyph = pk[cell.font].glyph(cell.code);
    EXPECT_EQ(glyph.width, static_cast<std::uint32_t>(cell.width)) << "cell " << n;
    EXPECT_EQ(glyph.height, cell.rows.size()) << "cell " << n;
    EXPECT_EQ(glyph.voff, static_cast<std::int32_t>(cell.rows.size())) << "cell " << n;
    EXPECT_EQ(glyph.hoff, 0) << "cell " << n;
    EXPECT_EQ(glyph.dx, cell.width * 65536) << "cell " << n;
    EXPECT_TRUE(glyph.rows == cell.rows) << "cell " << n << " differs from its raster";
  }

  testing::RunResult tex = testing::run_command(
      {"tex", "-interaction=nonstopmode", "-jobname=page", "\\nopagenumbers\\topskip=0pt \\input pict \\setpict\\bye"});
  ASSERT_EQ(tex.exit_status, 0) << tex.output;
  char size[64];
  // A quarter pixel more, so that neither rounding nor truncation loses the last row.
  std::snprintf(size, sizeof size, "%.6fin,%.6fin", (box.width + 0.25) / dpi, (box.height + 0.25) / dpi);
  testing::RunResult png = testing::run_command(
      {"dvipng", "-D", std::to_string(dpi), "-Q", "1", "-O", "0in,0in", "-T", size, "-o", "page.png", "page.dvi"},
      {{"MKTEXPK", "0"}});
  ASSERT_EQ(png.exit_status, 0) << png.output;
  // dvipng goes on when it cannot find a font; its messages tell.
  EXPECT_EQ(png.output.find("not found"), std::string::npos) << png.output;
  EXPECT_EQ(png.output.find("arning"), std::string::npos) << png.output;
  testing::RunResult pnm = testing::run_command({"sh", "-c", "pngtopnm page.png > page.pnm"});
  ASSERT_EQ(pnm.exit_status, 0) << pnm.output;

  const Image image = read_pnm("page.pnm");
  ASSERT_EQ(image.width, box.width);
  ASSERT_EQ(image.height, box.height);
  int wrong = 0;
  for (int y = 0; y < box.height; ++y)
    for (int x = 0; x < box.width; ++x)
      if (image.black[static_cast<std::size_t>(y) * image.width + x] != bitmap.black(box.x0 + x, box.y0 + y)) {
        if (wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << " of the ink box differs";
      }
  EXPECT_EQ(wrong, 0);
}

bool have_tools() {
  for (const char* tool : {"tex", "tftopl", "pktype", "dvipng", "pngtopnm"})
    if (!testing::have_program(tool)) return false;
  return true;
}

// 8 x 5 cells in 2 fonts: font A ends inside the third row of cells, the last column is 92
// pixels wide and the last row 100 high; margins on every side, one all-white cell, cells
// with white rows on top, inside and at the bottom, rings, hatching, checks and noise.
Bitmap two_font_picture() {
  Bitmap bitmap(13 + 1100 + 20, 9 + 700 + 11);
  const int x0 = 13 - 5, y0 = 9;  // the ink starts 13 pixels in; the margin byte keeps 5
  for (int y = 0; y < 700; ++y)
    for (int x = 5; x < 1100; ++x) {
      const int cx = x / kCellWidth, cy = y / kCellHeight;
      if (cx == 3 && cy == 1) continue;  // the all-white cell
      const int dx = x - 550, dy = y - 350;
      bool ink = false;
      if (cy == 0) ink = (dx * dx + dy * dy) / 3000 % 2 == 0;        // rings
      if (cy == 1) ink = y % kCellHeight >= 40 && (x + y) % 9 < 3;  // white top rows, hatching
      if (cy == 2) ink = (x / 3 + y / 5) % 2 == 0;                   // checks
      if (cy == 3) {  // solid blocks with white rows on top, inside and at the bottom
        const int r = y % kCellHeight;
        ink = x % kCellWidth < 100 && r > 20 && (r < 60 || r >= 70) && r < 140;
      }
      if (cy == 4) ink = (x * 7 + y * 13) % 11 < 4;                 // fine noise
      bitmap.set(x0 + x, y0 + y, ink);
    }
  bitmap.set(x0 + 5, y0);  // the corners fix the ink box
  bitmap.set(x0 + 1099, y0 + 699);
  return bitmap;
}

TEST(EndToEnd, TwoFontPictureInTheCurrentFolder) {
  if (!have_tools()) GTEST_SKIP() << "the TeX tools are not installed";
  convert_and_check(two_font_picture(), Layout{{}, "", "pict%c.300pk"}, "current folder");
}

TEST(EndToEnd, TwoFontPictureInTheDpiFolder) {
  if (!have_tools()) GTEST_SKIP() << "the TeX tools are not installed";
  convert_and_check(two_font_picture(), Layout{{{"DIRPXL", "dpi"}}, "dpi300", "dpi300/pict%c.pk"}, "dpi300");
}

TEST(EndToEnd, SmallPictures) {
  if (!have_tools()) GTEST_SKIP() << "the TeX tools are not installed";
  Bitmap dot(1, 1);
  dot.set(0, 0);
  convert_and_check(dot, Layout{{}, "", "pict%c.300pk"}, "one pixel");
  Bitmap frame(150, 160);  // one full cell and the remainders of a column and a row
  frame.fill(0, 0, 150, 160);
  frame.fill(2, 2, 148, 158, false);
  convert_and_check(frame, Layout{{}, "", "pict%c.300pk"}, "frame");
}

TEST(EndToEnd, ThreeHundredColumnsOfCellsAt16Dpi) {
  if (!have_tools()) GTEST_SKIP() << "the TeX tools are not installed";
  Bitmap bitmap(300 * 8, 3 * 8);  // 900 cells of 8 x 8 pixels in 12 fonts
  for (int y = 0; y < bitmap.height(); ++y)
    for (int x = 0; x < bitmap.width(); ++x) bitmap.set(x, y, (x * x + 3 * y) % 7 < 3);
  bitmap.set(0, 0);
  bitmap.set(bitmap.width() - 1, bitmap.height() - 1);
  convert_and_check(bitmap, Layout{{}, "", "pict%c.16pk", k16Dpi}, "16 dpi");
}

TEST(EndToEnd, PxlFilesHoldTheCells) {
  testing::ScratchDir dir;
  const Bitmap bitmap = two_font_picture();
  convert(bitmap, {"-py"});
  const std::vector<Cell> cells = cells_of(bitmap, k300Dpi);
  const testing::PxlFont fonts[] = {testing::read_pxl_file("picta.pxl"), testing::read_pxl_file("pictb.pxl")};
  for (std::size_t n = 0; n < cells.size(); ++n) {
    const Cell& cell = cells[n];
    const testing::PxlEntry& entry = fonts[cell.font].entries[cell.code];
    EXPECT_EQ(entry.width, cell.width) << "cell " << n;
    EXPECT_EQ(entry.height, cell.rows.size()) << "cell " << n;
    EXPECT_EQ(entry.y_offset, static_cast<std::int16_t>(cell.rows.size())) << "cell " << n;
    EXPECT_TRUE(entry.rows == cell.rows) << "cell " << n << " differs from its raster";
  }
  EXPECT_FALSE(testing::file_exists("pictc.pxl"));
}

}  // namespace
}  // namespace kalmosa
