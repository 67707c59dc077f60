// PXL files written in-process from laid-out fonts and read back with the tests' own PXL
// reader: the id words, the directory and its pointer, the postamble, the rasters, a font
// that fills the raster_buffer, the file's path and its failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "fonts/font_work.hpp"
#include "fonts/fonts.hpp"
#include "fonts/pk_test_font.hpp"
#include "fonts/pxl_writer.hpp"
#include "support/pxl_reader.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

namespace fs = std::filesystem;

// Opens the PXL file of `font`, gathers the glyphs' rasters after its first word and
// finishes it, the way the generation loop does; returns the path written.
std::string write_pxl_font(RunState& run, FontWork& fw, int font, const std::vector<TestGlyph>& glyphs) {
  fw.raster.clear();
  if (!open_pxl_file(run, fw, font)) throw std::runtime_error("cannot create " + fw.font_path);
  place_glyphs(run, fw, font, glyphs);
  finish_pxl_file(run, fw, font);
  run.outputs.commit();
  return fw.font_path;
}

TEST(PxlFile, IdRastersDirectoryAndPostamble) {
  ScratchDir dir;
  TestConversion t(300);
  t.fw.layout.design_size[1] = 37889933;
  const std::vector<TestGlyph> glyphs = {
      // 30 white rows dropped from the top of a 150-row cell.
      {33, pixels(20, 120, [](int x, int y) { return (x * y) % 7 == 1; }), 30, 1006633},
      {40, pixels(100, 3, [](int x, int y) { return x > 30 * y; }), 0, 1048576},
      {41, {"*"}, 0, 7340},
      {60, pixels(33, 2, [](int x, int) { return x == 32 || x == 0; }), 0, -5},
  };
  const std::uint32_t pointers[] = {1, 1 + 120, 1 + 120 + 3 * 4, 1 + 120 + 12 + 1};
  const std::size_t raster_bytes = 4 * (120 + 3 * 4 + 1 + 2 * 2);

  std::string path = write_pxl_font(t.run, t.fw, 1, glyphs);
  EXPECT_EQ(path, "pictb.pxl");
  EXPECT_EQ(t.console.captured(), "Font pictb.pxl at 300 dots per inch written\n");

  PxlFont font = read_pxl_file(path);
  EXPECT_EQ(font.file_size, 4 + raster_bytes + 2048 + 20);
  EXPECT_EQ(font.directory_pointer, 1 + raster_bytes / 4);
  EXPECT_EQ(font.checksum, 0u);
  EXPECT_EQ(font.magnification, 1000u);
  EXPECT_EQ(font.design_size, 37889933);
  for (int c = 0; c < 128; ++c) {
    const PxlEntry& e = font.entries[c];
    auto g = std::find_if(glyphs.begin(), glyphs.end(), [c](const TestGlyph& x) { return x.code == c; });
    if (g == glyphs.end()) {
      EXPECT_TRUE(e.width == 0 && e.height == 0 && e.x_offset == 0 && e.y_offset == 0 && e.raster_pointer == 0 &&
                  e.tfm_width == 0)
          << c;
      continue;
    }
    SCOPED_TRACE(c);
    EXPECT_EQ(e.width, g->rows[0].size());
    EXPECT_EQ(e.height, g->rows.size());
    EXPECT_EQ(e.x_offset, 0);
    EXPECT_EQ(e.y_offset, static_cast<std::int16_t>(g->rows.size()));
    EXPECT_EQ(e.raster_pointer, pointers[g - glyphs.begin()]);
    EXPECT_EQ(e.tfm_width, g->tfm_width);
    EXPECT_EQ(e.rows, g->rows);
  }
  EXPECT_EQ(font.entries[33].height, 120);
  for (int c = 0; c <= 128; ++c) EXPECT_EQ(t.fw.raster.raster_offset[c] + t.fw.raster.raster_pointer[c], 0u);
}

TEST(PxlFile, FontFillingTheRasterBuffer) {
  // With the id, directory and postamble the file is longer than the 65522-byte buffer.
  ScratchDir dir;
  TestConversion t(300);
  const std::vector<TestGlyph> glyphs = buffer_filling_font(11);
  PxlFont font = read_pxl_file(write_pxl_font(t.run, t.fw, 0, glyphs));
  EXPECT_EQ(font.file_size, 4u + 64448u + 2048u + 20u);
  EXPECT_EQ(font.directory_pointer, 1u + 64448u / 4);
  for (const TestGlyph& g : glyphs) EXPECT_EQ(font.entries[g.code].rows, g.rows) << g.code;
}

TEST(PxlFile, PathFallsBackOnlyWhenTheFolderIsMissing) {
  struct Case {
    FolderCase where;
    const char* path;
    int io_code;
  };
  const Case cases[] = {
      {{nullptr, {}}, "picta.pxl", 0},
      {{nullptr, {"300"}}, "300/picta.pxl", 0},
      {{"dpi", {"dpi300"}}, "dpi300/picta.pxl", 0},
      {{"x/", {}, "x"}, "picta.pxl", 0},                        // path not found
      {{nullptr, {"300", "300/picta.pxl"}}, "300/picta.pxl", 5},  // access denied: no retry
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    TestConversion t(300, c.where.lay_out());
    EXPECT_EQ(open_pxl_file(t.run, t.fw, 0), c.io_code == 0) << c.path;
    EXPECT_EQ(t.run.io_code, c.io_code) << c.path;
    EXPECT_EQ(t.fw.font_path, c.path);
    t.run.output.close();
    t.run.outputs.commit();
    EXPECT_EQ(fs::is_regular_file(c.path), c.io_code == 0) << c.path;
    if (c.io_code != 0) {
      EXPECT_FALSE(fs::exists("picta.pxl"));
    }
  }
}

TEST(PxlFile, FailedWriteEndsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  fs::create_directory("300");
  TestConversion t(300);
  try {
    t.fw.raster.clear();
    ASSERT_TRUE(open_pxl_file(t.run, t.fw, 0));
    ASSERT_EQ(t.run.output.create("/dev/full"), 0);  // the disk fills up
    place_glyphs(t.run, t.fw, 0, {{33, {"*"}}});
    finish_pxl_file(t.run, t.fw, 0);
    ADD_FAILURE() << "the run went on";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_status, 1);
  }
  EXPECT_EQ(t.console.captured(), "Error occured when writing font 300/picta.pxl!\nfile-error 101 : disk full!\n");
}

}  // namespace
}  // namespace kalmosa::testing
