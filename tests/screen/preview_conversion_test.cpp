// Whole conversions with -a in the snapshot mode: the pages the screen showed while a
// picture was converted, read back from the snapshot files.
#include <gtest/gtest.h>

#include "fonts/bitmap_fixture.hpp"
#include "screen/preview_run.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

bool lit(const Frame& f, int x, int y) {
  const auto p = testing::pixel(f, x, y);
  return p[0] + p[1] + p[2] > 0;
}

TEST(PreviewConversion, EveryCharacterIsShownAsItIsRead) {
  // A frame with a diagonal: its ink box is the whole picture, one character of one font.
  testing::Bitmap picture(64, 40);
  picture.fill(0, 0, 64, 1);
  picture.fill(0, 39, 64, 40);
  picture.fill(0, 0, 1, 40);
  picture.fill(63, 0, 64, 40);
  for (int x = 0; x < 64; ++x) picture.set(x, x * 40 / 64);
  struct Case {
    const char* adapter;
    bool inverted;
    int width, height;
  };
  for (const Case& c : {Case{"vga", false, 640, 480}, Case{"vga", true, 640, 480}, Case{"ega-mono", false, 640, 350},
                        Case{"hercules", false, 720, 348}}) {
    SCOPED_TRACE(std::string(c.adapter) + (c.inverted ? " inverted" : ""));
    testing::ScratchDir scratch;
    testing::write_file("outline.raw", picture.raw(c.inverted));
    testing::RunResult result =
        testing::run_in_process({"-l8", "-ay", c.inverted ? "-iy" : "-in", "outline.raw"},
                                {{"KALMOSA_PREVIEW", "snapshot:shots"}, {"KALMOSA_ADAPTER", c.adapter}});
    ASSERT_EQ(result.exit_status, 0) << result.output;
    // At the end of the font the character is on the page, white paper lit, from the top left.
    Frame shown;
    ASSERT_TRUE(testing::read_ppm("shots/page-0001.ppm", shown));
    ASSERT_EQ(shown.width, c.width);
    ASSERT_EQ(shown.height, c.height);
    for (int y = 0; y < shown.height; ++y)
      for (int x = 0; x < shown.width; ++x) {
        const bool paper = x < 64 && y < 40 && !picture.black(x, y);
        ASSERT_EQ(lit(shown, x, y), paper) << x << "," << y;
      }
    // The end of the run clears the page before the text screen returns.
    Frame last;
    ASSERT_TRUE(testing::read_ppm("shots/page-0002.ppm", last));
    EXPECT_EQ(last.rgb, std::vector<std::uint8_t>(last.rgb.size(), 0));
    EXPECT_FALSE(testing::file_exists("shots/page-0003.ppm"));
  }
}

// An 8-bit grey pure bitmap: black on the left, white on the right, a mid grey diagonal.
std::vector<std::uint8_t> grey_picture(int width, int height) {
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) samples[static_cast<std::size_t>(y) * width + x] = x == y ? 128 : x >= width / 2 ? 255 : 0;
  return samples;
}

TEST(PreviewConversion, GreyPictureIsShownInItsGreysUntilAKey) {
  testing::ScratchDir scratch;
  const std::vector<std::uint8_t> samples = grey_picture(64, 48);
  testing::write_file("grey.raw", samples);
  testing::RunResult result = testing::run_in_process({"-l64", "-gy", "-x8", "-ay", "grey.raw"},
                                                      {{"KALMOSA_PREVIEW", "snapshot:shots"}}, " ");
  ASSERT_EQ(result.exit_status, 0) << result.output;
  EXPECT_NE(result.output.find("input grey.tex into your document"), std::string::npos);
  // The page at the key wait: one screen pixel per picture pixel, nothing beside it.
  Frame shown;
  ASSERT_TRUE(testing::read_ppm("shots/page-0001.ppm", shown));
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 480);
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) {
      const auto p = testing::pixel(shown, x, y);
      ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;  // the DAC greys
      const int sample = x < 64 && y < 48 ? samples[static_cast<std::size_t>(y) * 64 + x] : 0;
      if (sample == 0 || sample == 255) {
        ASSERT_EQ(p[0], sample) << x << "," << y;
      } else {
        ASSERT_TRUE(p[0] > 0 && p[0] < 255) << x << "," << y;
      }
    }
  // The same page when the screen returns to text; then the character, then the cleared page.
  EXPECT_EQ(testing::read_file("shots/page-0001.ppm"), testing::read_file("shots/page-0002.ppm"));
  EXPECT_TRUE(testing::file_exists("shots/page-0004.ppm"));
  EXPECT_FALSE(testing::file_exists("shots/page-0005.ppm"));
}

TEST(PreviewConversion, LowerCaseQEndsTheRunAfterTheGreyPreview) {
  struct Case {
    std::string key;
    bool ends;
  };
  for (const Case& c : {Case{"q", true}, Case{"Q", false}, Case{"", false}}) {
    SCOPED_TRACE("key '" + c.key + "'");
    testing::ScratchDir scratch;
    testing::write_file("grey.raw", grey_picture(64, 48));
    testing::RunResult result = testing::run_in_process({"-l64", "-gy", "-x8", "-ay", "grey.raw"},
                                                        {{"KALMOSA_PREVIEW", "none"}}, c.key);
    EXPECT_EQ(result.exit_status, 0) << result.output;
    // 64 samples of 2 x 2 dots give rows of 128 pixels.
    EXPECT_EQ(result.output.find("Length of temporary file grey.tmp 16 bytes\n") != std::string::npos, c.ends)
        << result.output;
    EXPECT_EQ(result.output.find("input grey.tex into your document") != std::string::npos, !c.ends);
    EXPECT_EQ(testing::file_exists("grey.tmp"), c.ends);
    EXPECT_EQ(testing::file_exists("greya.300pk"), !c.ends);
  }
}

TEST(PreviewConversion, WithoutTheOptionTheScreenIsNeverUsed) {
  testing::ScratchDir scratch;
  testing::Bitmap picture(16, 8);
  picture.fill(2, 2, 10, 6);
  testing::write_file("square.raw", picture.raw());
  testing::RunResult result = testing::run_in_process({"-l2", "square.raw"}, {{"KALMOSA_PREVIEW", "snapshot:shots"}});
  ASSERT_EQ(result.exit_status, 0) << result.output;
  EXPECT_FALSE(testing::file_exists("shots"));
}

}  // namespace
}  // namespace kalmosa
