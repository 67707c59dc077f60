// Whole conversions of the same picture with and without -p: every character's raster in
// the PXL files equals the one in the PK files (read with the tests' PK reader and, as a
// second opinion, from pktype's listing), a font that fills the raster_buffer is written
// whole, and failures to create a PXL file end the run with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <random>

#include "fonts/pk_test_font.hpp"
#include "support/pk_reader.hpp"
#include "support/pxl_reader.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

namespace fs = std::filesystem;

// A pure bitmap of width x rows pixels (set bits are white), black where black(x, y).
void write_raw_picture(const std::string& path, int width, int rows, const std::function<bool(int, int)>& black) {
  const int row_bytes = (width + 7) / 8;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(row_bytes) * rows, 0xFF);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x)
      if (black(x, y)) bytes[y * row_bytes + x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
  write_file(path, bytes);
}

// 1000 x 700 pixels at 300 dpi: 7 x 5 cells of at most 144 x 150, two fonts. A dithered
// radial grey, 40 white rows at the top of two cells of the second cell row, and one
// all-white cell.
bool halftoned_picture(int x, int y) {
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  if ((x == 0 && y == 0) || (x == 999 && y == 699)) return true;
  if (y >= 150 && y < 190 && x >= 288 && x < 576) return false;
  if (y >= 300 && y < 450 && x >= 720 && x < 864) return false;
  const int grey = static_cast<int>(std::hypot(x - 500, y - 350) / 40) % 17;
  return kBayer[y % 4][x % 4] < grey;
}

struct PictureCase {
  const char* name;
  std::vector<std::string> options;
  int width;
  int rows;
  std::function<bool(int, int)> black;
  int fonts;
  const char* pk_suffix;
  bool fills_buffer;  // font A's rasters fill the raster_buffer
};

void expect_pxl_equals_pk(const std::string& pxl_path, const std::string& pk_path) {
  SCOPED_TRACE(pxl_path);
  PxlFont pxl = read_pxl_file(pxl_path);
  PkFont pk = read_pk_file(pk_path);
  std::string listing;
  ASSERT_TRUE(pktype_accepts(pk_path, &listing));
  std::vector<PktypeGlyph> listed = read_pktype_listing(listing);
  ASSERT_EQ(listed.size(), pk.glyphs.size());

  EXPECT_EQ(pxl.design_size, pk.design_size);
  std::size_t raster_bytes = 0;
  std::size_t characters = 0;
  for (std::uint32_t c = 0; c < 128; ++c) {
    const PxlEntry& e = pxl.entries[c];
    if (e.width == 0) continue;
    ++characters;
    raster_bytes += (e.width + 31u) / 32 * 4 * e.height;
    const PkGlyph& g = pk.glyph(c);
    EXPECT_EQ(e.rows, g.rows) << c;
    EXPECT_EQ(e.width, g.width) << c;
    EXPECT_EQ(e.height, g.height) << c;
    EXPECT_EQ(e.y_offset, g.voff) << c;
    EXPECT_EQ(e.tfm_width, g.tfm_width) << c;
  }
  EXPECT_EQ(characters, pk.glyphs.size());
  for (const PktypeGlyph& g : listed) EXPECT_EQ(g.rows, pxl.entries[g.code].rows) << g.code;
  EXPECT_EQ(pxl.file_size, 4 + raster_bytes + 2048 + 20);
}

TEST(PxlMatchesPk, SamePictureSameRasters) {
  std::mt19937 rng(3);
  std::vector<bool> noise(320 * 1696);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = rng() % 2 == 0;
  const PictureCase cases[] = {
      {"halftone at 300 dpi", {"-l125"}, 1000, 700, halftoned_picture, 2, ".300pk", false},
      // Cells of 32 x 212: 80 of them, the first 76 fill font A's raster_buffer.
      {"noise at 64 x 424 dpi", {"-l40", "-h64", "-v424"}, 320, 1696,
       [&](int x, int y) { return static_cast<bool>(noise[y * 320 + x]); }, 2, ".64pk", true},
  };
  for (const PictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_raw_picture("pict.raw", c.width, c.rows, c.black);
    std::vector<std::string> pk_options = c.options, pxl_options = c.options;
    pk_options.push_back("pict.raw");
    pxl_options.insert(pxl_options.begin(), "-py");
    pxl_options.push_back("pict.raw");

    RunResult pk_run = run_in_process(pk_options);
    ASSERT_EQ(pk_run.exit_status, 0) << pk_run.output;
    RunResult pxl_run = run_in_process(pxl_options);
    ASSERT_EQ(pxl_run.exit_status, 0) << pxl_run.output;
    for (int f = 0; f < c.fonts; ++f) {
      const std::string stem = std::string("pict") + kLowerFontLetters[f];
      EXPECT_NE(pxl_run.output.find("Font " + stem + ".pxl at "), std::string::npos) << pxl_run.output;
      expect_pxl_equals_pk(stem + ".pxl", stem + c.pk_suffix);
    }
    EXPECT_FALSE(fs::exists(std::string("pict") + kLowerFontLetters[c.fonts] + ".pxl"));
    if (c.fills_buffer) {
      PxlFont full = read_pxl_file("picta.pxl");
      EXPECT_EQ(full.entries['z'].width, 32);  // the 76th character
      EXPECT_GT(full.file_size, 65522u);
    }
  }
}

TEST(PxlMatchesPk, FailedCreationsEndTheRun) {
  struct Case {
    const char* folder_in_the_way;
    const char* message;
    const char* earlier;  // a font written before the failure, which the run must not leave
  };
  const Case cases[] = {
      {"300/picta.pxl", "error occurred when allocating pxlfile 300/picta.pxl\nfile-error 5 : file access denied!\n",
       nullptr},
      {"300/pictb.pxl", "error occurred when allocating pxlfile 300/pictb.pxl\nfile-error 5 : file access denied!\n",
       "300/picta.pxl"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_raw_picture("pict.raw", 1000, 700, halftoned_picture);
    fs::create_directories(c.folder_in_the_way);
    RunResult run = run_in_process({"-py", "-l125", "pict.raw"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    if (c.earlier != nullptr) {
      EXPECT_FALSE(fs::exists(c.earlier));
    }
  }
}

}  // namespace
}  // namespace kalmosa::testing
