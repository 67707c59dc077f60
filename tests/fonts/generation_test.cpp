// The font generation loop: the white rows dropped at the top of every character.
#include <gtest/gtest.h>

#include "driver/driver.hpp"
#include "run/stops.hpp"
#include "fonts/bitmap_fixture.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

using testing::Bitmap;

TEST(FontGeneration, WhiteTopRowsOfEveryCharacterAreCounted) {
  testing::ScratchDir dir;
  // 3 x 2 cells at 300 dpi: 144, 144 and 50 pixels wide, 150 and 80 rows high.
  Bitmap bitmap(338, 230);
  bitmap.set(0, 0);
  bitmap.fill(150, 30, 160, 40);    // "(": 30 white rows on top
  bitmap.set(20, 229);              // "+": only its last row has ink
  bitmap.fill(300, 170, 338, 230);  // "-": white in the middle and at the bottom
  bitmap.fill(300, 150, 338, 152);
  testing::write_file("pic.raw", bitmap.raw());

  testing::TestConversion t;
  ASSERT_TRUE(t.start({"-l43", "-fpict", "pic.raw"})) << t.console.captured();
  FontWork& fw = t.fw;
  try {
    write_fonts(t.run, fw, t.display);
  } catch (const ProgramEnd&) {
    FAIL() << t.console.captured();
  }
  const std::pair<char, int> cases[] = {
      {'!', 0}, {'(', 30},
      {')', 149},  // all white: the last row is kept
      {'+', 79}, {',', 79}, {'-', 0},
  };
  for (auto [code, blank] : cases) {
    EXPECT_EQ(fw.layout.blank_top(0, code), blank) << code;
  }
}

}  // namespace
}  // namespace kalmosa
