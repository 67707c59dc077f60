// The ink box of a black-and-white picture and its division into character cells and fonts.
#include <gtest/gtest.h>

#include <string>

#include "fonts/font_work.hpp"
#include "run/stops.hpp"
#include "fonts/bitmap_fixture.hpp"
#include "fonts/fonts.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

using testing::Bitmap;
using testing::TestConversion;

struct InkCase {
  const char* what;
  int width, height;
  int x0, y0, x1, y1;  // a black rectangle [x0, x1) x [y0, y1)
  bool inverted;
  std::int64_t start_offset;
  std::int32_t ink_width, ink_rows, row_skip;
};

TEST(FontDivision, InkBoxOfOneRectangle) {
  const InkCase cases[] = {
      // The left margin goes in whole bytes, the right one pixel by pixel.
      {"ink in the first byte", 32, 4, 0, 0, 3, 4, false, 0, 3, 4, 3},
      {"ink 13 pixels in keeps 5 white columns", 32, 4, 13, 0, 20, 4, false, 1, 12, 4, 2},
      {"white rows at top and bottom are dropped", 16, 10, 8, 3, 16, 7, false, 3 * 2 + 1, 8, 4, 1},
      {"inverted picture", 24, 5, 9, 1, 17, 2, true, 3 * 1 + 1, 9, 1, 1},
      {"last pixel of the row", 13, 2, 12, 1, 13, 2, false, 2 + 1, 5, 1, 1},
  };
  for (const InkCase& c : cases) {
    testing::ScratchDir dir;
    Bitmap bitmap(c.width, c.height);
    bitmap.fill(c.x0, c.y0, c.x1, c.y1);
    testing::write_file("pic.raw", bitmap.raw(c.inverted));
    TestConversion stage;
    ASSERT_TRUE(stage.start({"-l" + std::to_string(bitmap.row_bytes()), c.inverted ? "-iy" : "-in", "-fpict", "pic.raw"}))
        << stage.console.captured();
    find_ink_bounds(stage.run, stage.fw);
    const CharacterGrid& g = stage.fw.grid;
    EXPECT_EQ(g.start_offset, c.start_offset) << c.what;
    EXPECT_EQ(g.ink_width, c.ink_width) << c.what;
    EXPECT_EQ(g.ink_rows, c.ink_rows) << c.what;
    EXPECT_EQ(g.row_skip, c.row_skip) << c.what;
  }
}

TEST(FontDivision, InkBoxSpansAllRowsWithInkAndKeepsInnerWhiteRows) {
  testing::ScratchDir dir;
  Bitmap bitmap(40, 12);
  bitmap.set(30, 2);  // sets the top row and the right edge
  bitmap.set(17, 9);  // sets the bottom row and the left margin (byte 2)
  std::vector<std::uint8_t> bytes(7, 0xAB);  // a header before the first row
  for (std::uint8_t b : bitmap.raw()) bytes.push_back(b);
  bytes.resize(bytes.size() + 3, 0xFF);  // a whole number of 5-byte rows, as a pure bitmap
  testing::write_file("pic.raw", bytes);
  TestConversion stage;
  ASSERT_TRUE(stage.start({"-l5", "-fpict", "pic.raw"})) << stage.console.captured();
  // The rows begin after the header, as where a reader describes a picture in place.
  stage.run.picture.data_offset = 7;
  stage.run.picture.rows = 12;
  find_ink_bounds(stage.run, stage.fw);
  EXPECT_EQ(stage.fw.grid.start_offset, 7 + 2 * 5 + 2);
  EXPECT_EQ(stage.fw.grid.ink_width, 31 - 16);
  EXPECT_EQ(stage.fw.grid.ink_rows, 8);
}

TEST(FontDivision, LeftMarginIsAtMost646Bytes) {
  testing::ScratchDir dir;
  Bitmap bitmap(700 * 8, 1);
  bitmap.set(690 * 8 + 3, 0);
  testing::write_file("pic.raw", bitmap.raw());
  TestConversion stage;
  ASSERT_TRUE(stage.start({"-l700", "-fpict", "pic.raw"})) << stage.console.captured();
  find_ink_bounds(stage.run, stage.fw);
  EXPECT_EQ(stage.fw.grid.start_offset, 646);
  EXPECT_EQ(stage.fw.grid.ink_width, 44 * 8 + 4);
}

// The grid of an ink box without reading a picture.
CharacterGrid divide(TestConversion& stage, std::int32_t ink_width, std::int32_t ink_rows) {
  stage.fw.grid.ink_width = ink_width;
  stage.fw.grid.ink_rows = ink_rows;
  divide_into_cells(stage.run, stage.fw);
  return stage.fw.grid;
}

TEST(FontDivision, CellsOfA1000By700InkBoxAt300Dpi) {
  TestConversion stage(300);
  CharacterGrid g = divide(stage, 1000, 700);
  EXPECT_EQ(g.columns, 7);
  EXPECT_EQ(g.grid_rows, 5);
  EXPECT_EQ(g.char_count, 35);
  EXPECT_EQ(g.chars_per_font, 21);
  EXPECT_EQ(g.font_count, 2);

  // Font A holds "!" to "<" (three rows of cells), font B "!" to "5".
  const std::string codes = kCharacterCodes;
  FontLayout& layout = stage.fw.layout;
  for (int n = 0; n < 35; ++n) {
    const int font = n / 21;
    const int code = static_cast<unsigned char>(codes[n % 21]);
    const bool last_column = n % 7 == 6;
    const bool last_row = n / 7 == 4;
    EXPECT_EQ(layout.width(font, code), last_column ? 136 : 144) << n;
    EXPECT_EQ(layout.height(font, code), last_row ? 100 : 150) << n;
  }
  EXPECT_EQ(layout.width(1, '6'), 0);  // font B ends at "5"
  EXPECT_EQ(layout.width(0, '='), 0);  // font A at "<"
}

TEST(FontDivision, SmallCellsAreCutTo76PerFont) {
  TestConversion stage(16);  // cells of 8 x 8 pixels
  CharacterGrid g = divide(stage, 8 * 100, 8);
  EXPECT_EQ(g.chars_per_font, 76);
  EXPECT_EQ(g.font_count, 2);
  EXPECT_EQ(stage.fw.layout.width(0, 'z'), 8);
  EXPECT_EQ(stage.fw.layout.width(1, '?'), 8);  // the 24th cell of font B
  EXPECT_EQ(stage.fw.layout.width(1, 'A'), 0);
}

TEST(FontDivision, TwentySixFontsAreAcceptedTwentySevenRefused) {
  TestConversion accepted(300);
  EXPECT_EQ(divide(accepted, 144 * 21, 150 * 26).font_count, 26);
  EXPECT_EQ(accepted.fw.layout.height(25, '<'), 150);

  TestConversion refused(300);
  try {
    divide(refused, 144 * 21, 150 * 26 + 1);
    ADD_FAILURE() << "27 fonts were accepted";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_status, 1);
    // The refusal stays; a hint with a size that fits follows it.
    EXPECT_TRUE(refused.console.captured().starts_with(
        "more than 26 fonts necessary, try a smaller bitmap\nkalmosa: hint: at 300 dpi the picture would be "))
        << refused.console.captured();
  }
}

TEST(FontDivision, APictureTooBigForTwentySixFontsGetsAWidthOnPaperThatFits) {
  testing::ScratchDir dir;
  Bitmap big(2200, 2260);  // 46 x 46 cells of 48 x 50 pixels at 100 dpi, 76 to a font
  big.fill(0, 0, 2200, 2260);
  testing::write_file("big.raw", big.raw());
  testing::RunResult refused = testing::run_in_process({"-h100", "-l275", "big.raw"});
  EXPECT_EQ(refused.exit_status, 1);
  // 2200 pixels at 100 dpi are 559 mm; -m takes at most 200.
  EXPECT_NE(refused.output.find("more than 26 fonts necessary, try a smaller bitmap\n"
                                "kalmosa: hint: at 100 dpi the picture would be 559 x 574 mm; give its width on paper, "
                                "such as -m200\n"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(testing::run_in_process({"-h100", "-m200", "-l275", "big.raw"}).exit_status, 0);
  EXPECT_TRUE(testing::file_exists("biga.tfm"));
}

TEST(FontDivision, AllWhitePictureIsRefusedBeforeAnyFile) {
  testing::ScratchDir dir;
  testing::write_file("white.raw", Bitmap(64, 20).raw());
  testing::RunResult result = testing::run_in_process({"-l8", "-fpict", "white.raw"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.output.find("kalmosa: No black pixels in the picture, nothing to generate\n"), std::string::npos);
  EXPECT_EQ(result.output.find("tfmfile"), std::string::npos);
  EXPECT_FALSE(testing::file_exists("picta.tfm"));
  EXPECT_FALSE(testing::file_exists("pict.tex"));
}

}  // namespace
}  // namespace kalmosa
