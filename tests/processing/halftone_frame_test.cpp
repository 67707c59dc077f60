// Halftoning a grey picture into the font temporary file: the geometry of the result,
// the arrangement of the pattern tables, gaps and separator rows, the smoothing, and the
// refusals.
#include <gtest/gtest.h>

#include <filesystem>

#include "processing/halftone_fixture.hpp"

namespace kalmosa {
namespace {

using testing::ascii_rows;
using testing::halftone_picture_file;
using testing::samples;
using testing::ScratchDir;

std::vector<std::uint8_t> gradient(int width, int rows) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) bytes.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) % 256));
  return bytes;
}

std::vector<std::string> with(std::vector<std::string> options, int width) {
  options.insert(options.begin(), {"-gy", "-l" + std::to_string(width)});
  options.push_back("pic.raw");
  return options;
}

std::vector<std::string> result_rows(const testing::Halftoned& h) {
  return ascii_rows(h.temp_file, h.picture.row_bytes, h.picture.width);
}

struct GeometryCase {
  std::vector<std::string> options;
  int width, rows;                           // picture, in samples
  int out_width, out_row_bytes, out_rows;  // the font temporary file
};

TEST(Halftone, GeometryOfTheFontTempFile) {
  const GeometryCase cases[] = {
      {{}, 101, 60, 200, 25, 120},               // the odd last sample is dropped
      {{"-sy"}, 100, 60, 250, 32, 150},          // a gap every second cell, a separator every second cell row
      {{"-sy", "-ry"}, 100, 3, 500, 63, 15},
      {{"-u7", "-ry"}, 184, 2, 2576, 322, 28},
      {{"-u3", "-c5"}, 100, 4, 300, 38, 20},
      {{"-u7", "-ry"}, 2, 2341, 28, 4, 32774},  // more rows than 16 bits count
  };
  for (const GeometryCase& c : cases) {
    ScratchDir dir;
    testing::write_file("pic.raw", gradient(c.width, c.rows));
    testing::Halftoned h = halftone_picture_file(with(c.options, c.width));
    ASSERT_FALSE(h.ended) << h.console;
    EXPECT_EQ(h.picture.width, c.out_width) << c.width;
    EXPECT_EQ(h.picture.row_bytes, c.out_row_bytes) << c.width;
    EXPECT_EQ(h.picture.line_length, c.out_row_bytes) << c.width;
    EXPECT_EQ(h.picture.rows, c.out_rows) << c.width;
    EXPECT_EQ(h.picture.data_offset, 0);
    EXPECT_EQ(h.temp_file.size(), static_cast<std::size_t>(c.out_rows) * c.out_row_bytes) << c.width;
    EXPECT_NE(h.console.find("Halftone picture required\nAnalysing and optimizing the picture\n"),
              std::string::npos);
    EXPECT_NE(h.console.find("Dithering the picture\n"), std::string::npos);
  }
}

TEST(Halftone, RowsOfMoreThan1280BytesAreRefusedOnTheExactProduct) {
  struct WideCase {
    std::vector<std::string> options;
    int line_length;
    bool refused;
  };
  const WideCase cases[] = {
      {{"-u7", "-ry"}, 731, false},  // w = 730: 1278 bytes
      {{"-u7", "-ry"}, 732, true},   // 1281 bytes
      {{"-u7", "-ry"}, 733, true},
      // 24000 one-bit samples: the product 336000 is far beyond 16 bits.
      {{"-x1", "-u7", "-ry"}, 3000, true},
  };
  for (const WideCase& c : cases) {
    ScratchDir dir;
    testing::write_file("pic.raw", gradient(c.line_length, 2));
    testing::Halftoned h = halftone_picture_file(with(c.options, c.line_length));
    const bool said = h.console.find("Only up to 1280 bytes in one row allowed!\n"
                                     "Try again by decreasing param <u> or <r=n>\n") != std::string::npos;
    EXPECT_EQ(said, c.refused) << c.line_length;
    EXPECT_EQ(h.ended, c.refused) << c.line_length;
    if (c.refused) {
      EXPECT_EQ(h.exit_status, 1);
      EXPECT_EQ(h.console.find("Analysing"), std::string::npos);
    }
  }
}

TEST(Halftone, RowsOfMoreSamplesThanTheOtherRowBuffersHold) {
  ScratchDir dir;
  // 4-bit samples, 2000 bytes a row: 4000 samples, white up to 3200 and black after.
  std::vector<std::uint8_t> picture;
  for (int i = 0; i < 2 * 2000; ++i) picture.push_back(i % 2000 < 1600 ? 0xFF : 0x00);
  testing::write_file("pic.raw", picture);
  testing::Halftoned h = halftone_picture_file(with({"-x4", "-u1", "-wn", "-dn"}, 2000));
  ASSERT_FALSE(h.ended) << h.console;
  ASSERT_EQ(h.picture.width, 4000);
  for (const std::string& art : result_rows(h)) {
    EXPECT_EQ(art.find('#'), 3200u);
    EXPECT_EQ(art.find('.', 3200), std::string::npos);
  }
}

TEST(Halftone, RunLengthRecordsReadInPlace) {
  ScratchDir dir;
  // A CUT picture 4 × 3: header, then (length word, packets) per row.
  std::vector<std::uint8_t> file = {4, 0, 3, 0, 0, 0};
  const std::vector<std::vector<std::uint8_t>> records = {
      {0x84, 0x00, 0x00},                    // 0 0 0 0
      {0x02, 0xFF, 0x00, 0x82, 0xFF, 0x00},  // 255 0 255 255
      {0x01, 0x00, 0x83, 0xFF, 0x00},        // 0 255 255 255
  };
  for (const auto& record : records) {
    file.insert(file.end(), {static_cast<std::uint8_t>(record.size()), 0});
    file.insert(file.end(), record.begin(), record.end());
  }
  testing::write_file("pic.cut", file);
  testing::Halftoned h = halftone_picture_file({"-en", "-u1", "-wn", "-t0", "-dn", "pic.cut"});
  ASSERT_FALSE(h.ended) << h.console;
  const PictureInfo& p = h.picture;
  // With a 1 × 1 cell black is level 4 in every table and white level 0.
  const std::vector<std::string> expected = {"####", ".#..", "#..."};
  EXPECT_EQ(result_rows(h), expected);
  EXPECT_FALSE(p.cut_records);
  EXPECT_EQ(p.data_offset, 0);
  EXPECT_EQ(p.rows, 3);
}

TEST(Halftone, OnePictureInEveryFormatGivesOneHalftone) {
  // The 33 × 21 grey pattern as a pure bitmap, as TIFF from two encoders (read in place)
  // and as CUT records read in place.
  const std::vector<std::uint8_t> pgm = testing::read_file(testing::source_path("tests/fixtures/tiff/pattern.pgm"));
  const std::vector<std::uint8_t> raw(pgm.begin() + 13, pgm.end());  // after "P5\n33 21\n255\n"
  ASSERT_EQ(raw.size(), 33u * 21);
  const std::pair<const char*, std::vector<std::string>> sources[] = {
      {"fuzz/corpus/tiff/pillow_grey8_le.tif", {"pic.tif"}},
      {"fuzz/corpus/tiff/magick_grey8_be_strips.tif", {"pic.tif"}},
      {"fuzz/corpus/cut/pattern.cut", {"-en", "pic.cut"}},
  };
  ScratchDir dir;
  testing::write_file("pic.raw", raw);
  const testing::Halftoned expected = halftone_picture_file({"-gy", "-l33", "pic.raw"});
  ASSERT_FALSE(expected.ended) << expected.console;
  ASSERT_EQ(expected.picture.width, 64);
  ASSERT_EQ(expected.picture.rows, 42);
  for (const auto& [fixture, parameters] : sources) {
    ScratchDir other;
    testing::write_file(parameters.back(), testing::read_file(testing::source_path(fixture)));
    const testing::Halftoned h = halftone_picture_file(parameters);
    ASSERT_FALSE(h.ended) << fixture << "\n" << h.console;
    EXPECT_EQ(h.picture.width, 64) << fixture;
    EXPECT_EQ(h.picture.row_bytes, 8) << fixture;
    EXPECT_EQ(h.picture.rows, 42) << fixture;
    EXPECT_EQ(result_rows(h), result_rows(expected)) << fixture;
  }
}

struct StopCase {
  const char* what;
  std::vector<std::string> parameters;
  std::vector<std::uint8_t> picture;
  std::string console;  // expected at the end of the console
};

TEST(Halftone, PicturesThatCannotBeHalftoned) {
  const StopCase cases[] = {
      {"one value", {"-gy", "-l4", "pic.raw"}, std::vector<std::uint8_t>(8, 77),
       "Only one color (value 77) used by bitmap!\nIt makes no sence to generate a picture!\n"},
      {"no rows", {"-gy", "-l4", "pic.raw"}, {},
       "kalmosa: No pixels (0 rows or less than 2 columns) in bitmap!\nIt makes no sence to generate a picture!\n"},
      {"one column", {"-gy", "-l1", "pic.raw"}, {0, 255},
       "kalmosa: No pixels (0 rows or less than 2 columns) in bitmap!\nIt makes no sence to generate a picture!\n"},
      {"rows past the end of a picture read in place",
       {"-en", "pic.cut"},
       {4, 0, 5, 0, 0, 0, 3, 0, 0x84, 0x00, 0x00, 6, 0, 0x02, 0xFF, 0x00, 0x82, 0xFF, 0x00, 5, 0, 0x01, 0x00, 0x83,
        0xFF, 0x00},
       "kalmosa: File too short: bitmap ends after 3 of 5 rows!\n"},
      {"name of the picture", {"-gy", "-l2", "pic.tmp"}, {0, 255},
       "kalmosa: tempfile pic.tmp would replace the picture, choose another name with -f\n"},
  };
  for (const StopCase& c : cases) {
    ScratchDir dir;
    const std::string name = c.parameters.back();
    testing::write_file(name, c.picture);
    testing::Halftoned h = halftone_picture_file(c.parameters);
    EXPECT_TRUE(h.ended) << c.what;
    EXPECT_EQ(h.exit_status, 1) << c.what;
    ASSERT_GE(h.console.size(), c.console.size()) << c.what;
    EXPECT_EQ(h.console.substr(h.console.size() - c.console.size()), c.console) << c.what;
    EXPECT_EQ(testing::read_file(name), c.picture) << c.what;
    // Nothing of the run stays behind.
    EXPECT_TRUE(testing::leftover_temporaries(dir.path()).empty()) << c.what;
  }
}

TEST(Halftone, FontTempFileThatCannotBeCreated) {
  ScratchDir dir;
  testing::write_file("pic.raw", {0, 255});
  testing::Halftoned h = halftone_picture_file({"-gy", "-l2", "pic.raw"}, dir.path() + "/missing");
  EXPECT_EQ(h.exit_status, 1);
  EXPECT_NE(h.console.find("Tempfile for font pic not found, abort\nfile-error "), std::string::npos) << h.console;
}

TEST(Halftone, SuggestionOfB) {
  std::vector<std::uint8_t> range_0_205;
  for (int v = 0; v <= 205; ++v) range_0_205.push_back(static_cast<std::uint8_t>(v));
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"-u7"}, "Best result may be with parameter -b39 !?\n"},  // Round(51 × 196 / 256)
      {{"-u2"}, "Best result may be with parameter -b3 !?\n"},   // Round(51 × 16 / 256)
      {{"-u7", "-b5"}, nullptr},                                 // given: no suggestion
  };
  for (const auto& [options, line] : cases) {
    ScratchDir dir;
    testing::write_file("pic.raw", range_0_205);
    testing::Halftoned h = halftone_picture_file(with(options, 206));
    ASSERT_FALSE(h.ended) << h.console;
    if (line != nullptr) {
      EXPECT_NE(h.console.find(std::string("Analysing and optimizing the picture\n") + line + "Dithering"),
                std::string::npos)
          << h.console;
    } else {
      EXPECT_EQ(h.console.find("Best result"), std::string::npos);
    }
  }
  ScratchDir dir;
  testing::write_file("pic.raw", gradient(256, 1));
  EXPECT_EQ(halftone_picture_file(with({}, 256)).console.find("Best result"), std::string::npos);
}

struct FlatCase {
  std::vector<std::string> options;
  int u, c, repeat;
  int value;         // the flat region's sample
  int dots;          // expected in every 2 × 2 block of cells
};

TEST(Halftone, FlatGreyPutsItsLevelIntoEveryBlockOfFourCells) {
  const FlatCase cases[] = {
      {{}, 2, 2, 1, 128, 8},              // Round(127 × 16 / 255)
      {{"-u3"}, 3, 3, 1, 128, 18},        // Round(127 × 36 / 255)
      {{"-ry"}, 2, 2, 2, 64, 12},         // Round(191 × 16 / 255); one pixel is a block
      {{"-u5", "-b4"}, 5, 5, 1, 64, 72},  // Round(191 × 96 / 255)
      {{}, 2, 2, 1, 0, 16},               // black: every dot
      {{}, 2, 2, 1, 255, 1},              // white: the white dot of table 2
      {{"-wn"}, 2, 2, 1, 255, 0},
  };
  for (const FlatCase& c : cases) {
    ScratchDir dir;
    // An 8 × 6 flat region; the full range 0..255 appears outside it.
    std::vector<std::vector<int>> rows(7, std::vector<int>(10, c.value));
    rows[6][8] = 0;
    rows[6][9] = 255;
    testing::write_file("pic.raw", samples(rows));
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"-t0", "-dn"});
    testing::Halftoned h = halftone_picture_file(with(options, 10));
    ASSERT_FALSE(h.ended) << h.console;
    const std::vector<std::string> art = result_rows(h);
    const int block_w = 2 * c.u, block_h = 2 * c.c;
    for (int by = 0; by < 3 * c.repeat; ++by) {
      for (int bx = 0; bx < 4 * c.repeat; ++bx) {
        int dots = 0;
        for (int y = by * block_h; y < (by + 1) * block_h; ++y)
          for (int x = bx * block_w; x < (bx + 1) * block_w; ++x) dots += art[y][x] == '#';
        EXPECT_EQ(dots, c.dots) << "value " << c.value << " u " << c.u << " block " << bx << "," << by;
      }
    }
  }
}

TEST(Halftone, TablesAlternateInBlocksOfTwoByTwoCells) {
  ScratchDir dir;
  // Level 0 shows only the white dot, which table 2 holds: where the cells of table 2 lie.
  testing::write_file("pic.raw", samples({{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255},
                                          {255, 255, 255, 255}, {0, 0, 0, 0}}));
  testing::Halftoned h = halftone_picture_file(with({"-t0", "-dn"}, 4));
  ASSERT_FALSE(h.ended) << h.console;
  const std::vector<std::string> expected = {
      "........", "........",  // tables 1 4 1 4
      "........", ".#...#..",  // tables 2 3 2 3
      "........", "........",  // tables 4 1 4 1
      "........", "...#...#",  // tables 3 2 3 2
      "########", "########",
  };
  EXPECT_EQ(result_rows(h), expected);
}

TEST(Halftone, GapsAndSeparatorRows) {
  ScratchDir dir;
  testing::write_file("pic.raw", samples({{0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}}));
  testing::Halftoned h = halftone_picture_file(with({"-sy", "-wn", "-t0", "-dn"}, 4));
  ASSERT_FALSE(h.ended) << h.console;
  const std::vector<std::string> expected = {
      "##.####.##", "##.####.##",  // gaps after the cells of table 1
      "..........",                // separator
      "####.####.", "####.####.",  // gaps after the cells of table 3
      "..........", "..........",
      "..........",
  };
  EXPECT_EQ(result_rows(h), expected);
}

TEST(Halftone, DotsOfCellsTallerThanWideStayInsideThePicture) {
  ScratchDir dir;
  testing::write_file("pic.raw", samples({{0, 0}, {0, 0}, {255, 255}}));
  testing::Halftoned h = halftone_picture_file(with({"-u2", "-c3", "-wn", "-t0", "-dn"}, 2));
  ASSERT_FALSE(h.ended) << h.console;
  ASSERT_EQ(h.picture.width, 4);
  // All of each byte: the 4 bits beyond the width stay white although the quarter-turned
  // table 3 reaches a fifth column.
  for (const std::string& row : ascii_rows(h.temp_file, 1, 8)) EXPECT_EQ(row.substr(4), "....") << row;
}

TEST(Halftone, SmoothingStaysInsideTheGreyScale) {
  // Two sample values in a 7 × 7 cell: F1 × F2 is large, and the light pixel would be
  // moved by -24 from 1. Held at 0 it would turn black, a move of far more than 24 levels,
  // and wrapped to 233 almost white; the step is left alone, as without smoothing.
  int dots_without = -1;
  for (bool smoothing : {false, true}) {
    ScratchDir dir;
    testing::write_file("pic.raw", {0, 1});
    testing::Halftoned h = halftone_picture_file(with({"-u7", smoothing ? "-dy" : "-dn"}, 2));
    ASSERT_FALSE(h.ended) << h.console;
    const std::vector<std::string> art = result_rows(h);
    ASSERT_EQ(art.size(), 7u);
    int dots = 0;
    for (const std::string& row : art) {
      EXPECT_EQ(row.substr(0, 7), "#######");
      for (char p : row.substr(7)) dots += p == '#';
    }
    EXPECT_LT(dots, 49);
    EXPECT_GT(dots, 5);
    if (smoothing) {
      EXPECT_EQ(dots, dots_without);
    }
    dots_without = dots;
  }
}

}  // namespace
}  // namespace kalmosa
