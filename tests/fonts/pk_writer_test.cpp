// PK files written in-process from laid-out fonts, read back with the tests' own PK
// reader and checked with pktype: the preamble and postamble, the three record forms,
// packed and raw rasters, repeat rows, long runs, the dyn_f choice, the file's path and
// its failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "fonts/font_work.hpp"
#include "fonts/pk_packing.hpp"
#include "fonts/pk_test_font.hpp"
#include "support/pk_reader.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> checkerboard(int w, int h) {
  return pixels(w, h, [](int x, int y) { return (x + y) % 2 == 0; });
}

TEST(PkFile, PreambleAndPostamblePadding) {
  // Records ending at 4k + 1, 4k + 2, 4k + 3 and 4k bytes: raw rasters of 1 to 4 bytes.
  const std::pair<int, std::size_t> cases[] = {{1, 2}, {2, 1}, {3, 0}, {4, 3}};
  for (auto [rows, no_ops] : cases) {
    ScratchDir dir;
    TestConversion t(300);
    t.fw.layout.design_size[0] = 37889933;
    std::string path = write_pk_font(t.run, t.fw, 0, {{33, checkerboard(8, rows)}});

    std::vector<std::uint8_t> bytes = read_file(path);
    const std::vector<std::uint8_t> head = {247, 89, 14, 'K', 'A', 'L', 'M', 'O', 'S', 'A', ' ', 'o', 'u', 't', 'p', 'u', 't'};
    ASSERT_GE(bytes.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
    PkFont font = read_pk(bytes);
    EXPECT_EQ(font.design_size, 37889933);
    EXPECT_EQ(font.checksum, 0);
    EXPECT_EQ(font.hppp, 272046);
    EXPECT_EQ(font.vppp, 272046);
    EXPECT_EQ(font.postamble_offset, 33u + 11u + static_cast<std::size_t>(rows));
    EXPECT_EQ(font.trailing_no_ops, no_ops) << rows;
    EXPECT_EQ(font.file_size % 4, 0u);
    EXPECT_TRUE(pktype_accepts(path));
  }
  ScratchDir dir;
  TestConversion t(300);
  t.run.settings.h_resolution = 1200;
  t.run.settings.v_resolution = 600;
  PkFont font = read_pk_file(write_pk_font(t.run, t.fw, 0, {{33, {"*"}}}));
  EXPECT_EQ(font.hppp, 1088186);
  EXPECT_EQ(font.vppp, 544093);
}

struct PackCase {
  const char* name;
  TestGlyph glyph;
  PkForm form;
  int dyn_f = -1;              // -1: any packed dyn_f
  int raster_bytes = -1;       // -1: not checked
  std::vector<std::int64_t> runs = {};  // empty: not checked
};

std::vector<PackCase> pack_cases() {
  // 10 equal rows holding both colours, then 10 all-black rows, then a last row.
  std::vector<std::string> repeats = pixels(12, 21, [](int x, int y) {
    return y < 10 ? x < 3 : y < 20 ? true : x >= 8;
  });
  // Single black pixels 32769 pixels apart: seven white runs above 32767.
  std::vector<std::string> sparse = pixels(480, 480, [](int x, int y) { return (y * 480 + x) % 32769 == 0; });
  std::vector<std::string> dots = pixels(7, 5, [](int x, int y) { return x < 2 || y == 4; });
  return {
      {"first pixel black", {33, dots}, PkForm::short_form, -1, -1, {-3, 2, 5, 7}},
      {"repeated mixed rows, uniform rows not", {40, repeats}, PkForm::short_form, -1, -1, {-9, 3, 9, 120, 8, 4}},
      {"all black, one long run", {41, pixels(200, 200, [](int, int) { return true; })}, PkForm::extended_short, -1, -1, {40000}},
      {"seven long runs", {43, sparse}, PkForm::extended_short},
      {"checkerboard is raw", {44, checkerboard(16, 16)}, PkForm::short_form, 14, 32},
      // Rows that are not whole bytes are packed even where raw would be smaller, since
      // dvipdfmx draws raw bitmaps as if every row began on a byte.
      {"5 x 3 checkerboard packed, not raw", {45, checkerboard(5, 3)}, PkForm::short_form, -1, 8},
      {"packed equal to raw stays packed", {46, {"****...."}}, PkForm::short_form, 13, 1, {4, 4}},
      {"127 rows high", {47, pixels(8, 127, [](int x, int y) { return x == y % 8; })}, PkForm::short_form},
      {"128 rows high", {48, pixels(8, 128, [](int x, int y) { return x == y % 8; })}, PkForm::extended_short},
      {"255 wide", {49, pixels(255, 3, [](int x, int y) { return x < 40 + 80 * y; })}, PkForm::short_form},
      {"300 wide", {50, pixels(300, 3, [](int x, int y) { return x < 40 + 80 * y; })}, PkForm::extended_short},
      {"raw of 1015 bytes", {51, checkerboard(232, 35)}, PkForm::short_form, 14, 1015},
      {"raw of 1016 bytes", {52, checkerboard(64, 127)}, PkForm::extended_short, 14, 1016},
      {"raw of 1250 bytes", {53, checkerboard(80, 125)}, PkForm::extended_short, 14, 1250},
      {"100 x 100 checkerboard packed", {58, checkerboard(100, 100)}, PkForm::extended_short},
      {"blank top rows", {54, pixels(9, 6, [](int x, int y) { return x > y; }), 30}, PkForm::short_form},
      {"largest short tfm width", {55, dots, 0, 16777215}, PkForm::short_form},
      {"tfm width above 24 bits", {56, dots, 0, 16777216}, PkForm::long_form},
      {"negative tfm width", {57, dots, 0, -1}, PkForm::long_form},
  };
}

TEST(PkPacking, CharactersDecodeToTheirCells) {
  ScratchDir dir;
  TestConversion t(300);
  std::vector<PackCase> cases = pack_cases();
  std::vector<TestGlyph> glyphs;
  for (const PackCase& c : cases) glyphs.push_back(c.glyph);
  std::string path = write_pk_font(t.run, t.fw, 0, glyphs);

  PkFont font = read_pk_file(path);
  ASSERT_EQ(font.glyphs.size(), cases.size());
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PkGlyph& g = font.glyph(static_cast<std::uint32_t>(c.glyph.code));
    const std::uint32_t w = static_cast<std::uint32_t>(c.glyph.rows[0].size());
    EXPECT_EQ(g.rows, c.glyph.rows);
    EXPECT_EQ(g.form, c.form);
    // A raw bitmap's flag says nothing of its first pixel, as dvipdfmx expects.
    EXPECT_EQ(g.first_black, g.dyn_f < 14 && c.glyph.rows[0][0] == '*');
    if (c.dyn_f >= 0) {
      EXPECT_EQ(g.dyn_f, c.dyn_f);
    } else {
      EXPECT_LT(g.dyn_f, 14);
    }
    if (c.raster_bytes >= 0) {
      EXPECT_EQ(g.raster_bytes, static_cast<std::size_t>(c.raster_bytes));
    }
    if (!c.runs.empty()) {
      EXPECT_EQ(g.runs, c.runs);
    }
    EXPECT_EQ(g.tfm_width, c.glyph.tfm_width);
    EXPECT_EQ(g.dx, static_cast<std::int32_t>(w * 65536));
    EXPECT_EQ(g.dy, 0);
    EXPECT_EQ(g.width, w);
    EXPECT_EQ(g.height, c.glyph.rows.size());
    EXPECT_EQ(g.hoff, 0);
    EXPECT_EQ(g.voff, static_cast<std::int32_t>(c.glyph.rows.size()));
  }
  const PkGlyph& sparse = font.glyph(43);
  EXPECT_EQ(std::count_if(sparse.runs.begin(), sparse.runs.end(), [](std::int64_t r) { return r > 32767; }), 7);

  // pktype draws raw characters and lists the runs of packed ones: a second decoder.
  std::string listing;
  ASSERT_TRUE(pktype_accepts(path, &listing));
  std::vector<PktypeGlyph> listed = read_pktype_listing(listing);
  ASSERT_EQ(listed.size(), cases.size());
  for (const PktypeGlyph& g : listed) EXPECT_EQ(g.rows, font.glyph(g.code).rows) << g.code;
  EXPECT_NE(listing.find("  [9]3(9)120(8)4 \n"), std::string::npos) << listing.substr(0, 3000);
}

// A 480 x 480 cell of `runs` alternating runs of 7 and 8 pixels, starting with white; the
// runs of 8 are spread evenly, so that no two rows are equal.
std::vector<std::string> cell_of_runs(int runs) {
  const std::int64_t eights = 480 * 480 - 7 * runs;
  std::string sequence;
  for (std::int64_t i = 0; i < runs; ++i) {
    const bool eight = (i + 1) * eights / runs > i * eights / runs;
    sequence.append(eight ? 8 : 7, i % 2 == 0 ? '.' : '*');
  }
  std::vector<std::string> rows;
  for (int y = 0; y < 480; ++y) rows.push_back(sequence.substr(y * 480, 480));
  return rows;
}

TEST(PkPacking, RunListBeyondTheWorkArrayGoesRaw) {
  // The list starts after two pattern rows of 60 words and 481 row entries, at word 601;
  // with its two closing words it may reach word 32760: 32158 entries. Packed, either
  // cell would take about 16 KB against 28800 bytes raw.
  const std::pair<int, int> cases[] = {{32158, 13}, {32159, 14}};
  for (auto [runs, dyn_f] : cases) {
    ScratchDir dir;
    TestConversion t(300);
    std::vector<std::string> rows = cell_of_runs(runs);
    PkFont font = read_pk_file(write_pk_font(t.run, t.fw, 0, {{33, rows}}));
    const PkGlyph& g = font.glyph(33);
    EXPECT_EQ(g.dyn_f, dyn_f) << runs;
    EXPECT_EQ(g.rows, rows);
    if (dyn_f < 14) {
      EXPECT_EQ(g.runs.size(), static_cast<std::size_t>(runs));  // no repeat counts
    }
  }
}

TEST(PkPacking, RunEntryNybbles) {
  struct Case {
    std::int32_t entry;
    int dyn_f;
    std::vector<unsigned> nybbles;
  };
  const Case cases[] = {
      {9, 9, {9}},          {10, 9, {10, 0}},         {73, 9, {13, 15}},
      {74, 9, {0, 1, 0}},   {-1, 9, {15}},            {-2, 9, {14, 2}},
      {-74, 9, {14, 0, 1, 0}},
      {1, 0, {1, 0}},       {208, 0, {13, 15}},       {209, 0, {0, 1, 0}},
      {40000, 0, {0, 0, 0, 9, 11, 7, 15}},            {13, 13, {13}},
      {14, 13, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    TestConversion t(300);
    put_run_entry(t.run, t.fw, c.entry, c.dyn_f);
    put_run_entry(t.run, t.fw, 1, 1);  // a closing nybble 1 makes the count even and marks the end
    std::vector<unsigned> got;
    for (std::size_t i = 0; i < t.fw.pk.position; ++i) {
      got.push_back(t.fw.pk_output_buffer[i] >> 4);
      got.push_back(t.fw.pk_output_buffer[i] & 15);
    }
    if (t.fw.pk.nybble_pending) got.push_back(t.fw.pk.pending_nybble >> 4);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), 1u);
    got.pop_back();
    EXPECT_EQ(got, c.nybbles) << c.entry << " at dyn_f " << c.dyn_f;
  }
}

// Cells of many shapes: noise of any density, bands of repeated rows, white and black
// rows, solid blocks. Each must come back exactly, and the length check never fires.
std::vector<std::string> random_cell(std::mt19937& rng) {
  std::uniform_int_distribution<int> width(1, 300), height(1, 160), kind(0, 3), percent(0, 100);
  const int w = width(rng), h = height(rng);
  const int density = percent(rng);
  const bool noise_only = percent(rng) < 25;
  std::vector<std::string> rows;
  while (static_cast<int>(rows.size()) < h) {
    std::string row(w, '.');
    const int k = noise_only ? 0 : kind(rng);
    switch (k) {
      case 0:
        for (char& p : row) p = percent(rng) < density ? '*' : '.';
        break;
      case 1:
        row.assign(w, percent(rng) < 50 ? '*' : '.');
        break;
      case 2: {
        int a = std::uniform_int_distribution<int>(0, w - 1)(rng);
        int b = std::uniform_int_distribution<int>(a, w - 1)(rng);
        for (int x = a; x <= b; ++x) row[x] = '*';
        break;
      }
      default:
        if (!rows.empty()) row = rows.back();
        break;
    }
    int copies = std::uniform_int_distribution<int>(1, k == 0 ? 1 : 12)(rng);
    for (int i = 0; i < copies && static_cast<int>(rows.size()) < h; ++i) rows.push_back(row);
  }
  return rows;
}

TEST(PkPacking, RandomCellsComeBackExactly) {
  ScratchDir dir;
  std::mt19937 rng(20240611);
  for (int font = 0; font < 10; ++font) {
    TestConversion t(300);
    std::vector<TestGlyph> glyphs;
    std::size_t bytes = 4;
    for (int k = 0; k < 76; ++k) {
      std::vector<std::string> rows = random_cell(rng);
      bytes += (rows[0].size() + 31) / 32 * 4 * rows.size();
      if (bytes > 64479) break;
      glyphs.push_back({kCharacterCodes[k], rows});
    }
    std::string path = write_pk_font(t.run, t.fw, font, glyphs);
    PkFont pk = read_pk_file(path);
    ASSERT_EQ(pk.glyphs.size(), glyphs.size());
    for (const TestGlyph& g : glyphs) EXPECT_EQ(pk.glyph(static_cast<std::uint32_t>(g.code)).rows, g.rows) << g.code;
    std::string listing;
    ASSERT_TRUE(pktype_accepts(path, &listing));
    std::vector<PktypeGlyph> listed = read_pktype_listing(listing);
    ASSERT_EQ(listed.size(), glyphs.size());
    for (const PktypeGlyph& g : listed) EXPECT_EQ(g.rows, pk.glyph(g.code).rows) << g.code;
  }
}

TEST(PkFile, FontLargerThanTheFixedBuffer) {
  // 76 cells of 32 x 212 noise fill the raster_buffer; packed badly (raw) and with
  // extended headers the file needs more than 65522 bytes.
  ScratchDir dir;
  TestConversion t(300);
  const std::vector<TestGlyph> glyphs = buffer_filling_font(7);
  std::string path = write_pk_font(t.run, t.fw, 0, glyphs);
  PkFont pk = read_pk_file(path);
  EXPECT_GT(pk.file_size, 65522u);
  ASSERT_EQ(pk.glyphs.size(), 76u);
  for (const TestGlyph& g : glyphs) EXPECT_EQ(pk.glyph(static_cast<std::uint32_t>(g.code)).rows, g.rows);
  EXPECT_TRUE(pktype_accepts(path));
}

TEST(PkFile, PathFromDirpxlOrCurrentFolder) {
  struct Case {
    FolderCase where;
    int font;
    const char* path;
    const char* warning = "";  // when DIRPXL names a folder that is not used
  };
  const Case cases[] = {
      // Without DIRPXL, where the drivers look: dpi300/ when it is there, else NAME.300pk.
      {{nullptr, {"dpi300"}}, 0, "dpi300/picta.pk"},
      {{nullptr, {"300"}}, 0, "picta.300pk"},
      {{nullptr, {}}, 0, "picta.300pk"},
      {{"dpi", {"dpi300"}}, 1, "dpi300/pictb.pk"},
      {{"fonts/", {"fonts", "fonts/300"}}, 0, "fonts/300/picta.pk"},
      // DIRPXL's folder for the resolution is made when its parent is there.
      {{"dpi", {}}, 0, "dpi300/picta.pk"},
      {{"tree/pk/dpi", {"tree", "tree/pk"}}, 0, "tree/pk/dpi300/picta.pk"},
      {{"tree/pk/dpi", {"tree"}}, 0, "picta.300pk",  // no parent: path not found
       "kalmosa: warning: cannot write in tree/pk/dpi300/ (DIRPXL: path not found), the files go to the current folder\n"},
      {{"x/", {}, "x"}, 0, "picta.300pk",  // path not found
       "kalmosa: warning: cannot write in x/300/ (DIRPXL: path not found), the files go to the current folder\n"},
      {{nullptr, {"dpi300", "dpi300/picta.pk"}}, 0, "picta.300pk"},  // access denied
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    TestConversion t(300, c.where.lay_out());
    std::string path = write_pk_font(t.run, t.fw, c.font, {{33, {"*"}}});
    EXPECT_EQ(path, c.path);
    EXPECT_TRUE(fs::is_regular_file(c.path)) << c.path;
    EXPECT_EQ(t.console.captured_diagnostics(), c.warning);
    EXPECT_EQ(t.console.captured(), c.warning + std::string("Packing font ") + c.path + "\n!  \nFont " + c.path +
                                        " at 300 dots per inch written\n");
  }
}

// Runs `body` and returns the exit status it ended with (-1: it did not end the run).
template <typename Body>
int exit_status_of_stop(Body body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end.exit_status;
  }
  return -1;
}

TEST(PkFile, FailuresEndTheRunWithTheirMessages) {
  {
    ScratchDir dir;
    fs::create_directory("picta.300pk");
    TestConversion t(300);
    EXPECT_EQ(exit_status_of_stop([&] { write_pk_font(t.run, t.fw, 0, {{33, {"*"}}}); }), 1);
    EXPECT_EQ(t.console.captured(),
              "error occurred when allocating pkfile picta.300pk\nfile-error 5 : file access denied!\n");
  }
  if (fs::exists("/dev/full")) {
    ScratchDir dir;
    fs::create_directory("dpi300");
    TestConversion t(300);
    EXPECT_EQ(exit_status_of_stop([&] {
                t.fw.raster.clear();
                t.fw.raster.write_position = 4;
                place_glyphs(t.run, t.fw, 0, {{33, {"*"}}});
                open_pk_file(t.run, t.fw, 0);
                ASSERT_EQ(t.run.output.create("/dev/full"), 0);  // the disk fills up
                pack_character(t.run, t.fw, 0, 33);
                finish_pk_file(t.run, t.fw, 0);
              }),
              1);
    EXPECT_NE(t.console.captured().find("! Error occured when writing font dpi300/picta.pk!\nfile-error 101 : disk full!\n"),
              std::string::npos)
        << t.console.captured();
  }
  {
    // A character whose cell does not lie in the raster_buffer is refused, not read.
    ScratchDir dir;
    TestConversion t(300);
    open_pk_file(t.run, t.fw, 0);
    t.fw.layout.width(0, 33) = 64;
    t.fw.layout.height(0, 33) = 2;
    t.fw.raster.raster_offset[33] = static_cast<std::uint32_t>(t.fw.raster_buffer.size() - 8);
    EXPECT_EQ(exit_status_of_stop([&] { pack_character(t.run, t.fw, 0, 33); }), 1);
    EXPECT_NE(t.console.captured().find("lies outside the raster buffer"), std::string::npos);
  }
}

}  // namespace
}  // namespace kalmosa::testing
