// Grey analysis: the stretch, inversion and gradation of the grey map, the level map and
// its error, the few-greys rule, the screen greys and the smoothing tables.
#include <gtest/gtest.h>

#include <cmath>

#include "run/run.hpp"
#include "processing/grey_analysis.hpp"

namespace kalmosa {
namespace {

struct Analysis {
  Console console;
  Environment env{std::map<std::string, std::string>{}};
  RunState run{console, env};
  GreyTables tables;

  Analysis(int bits, int low, int high, double gradation, bool invert = false) {
    run.picture.bits_per_sample = static_cast<std::int16_t>(bits);
    run.picture.invert = invert;
    run.picture.white_byte = invert ? 0x00 : 0xFF;
    run.picture.white_bit = invert ? 0 : 1;
    run.settings.gradation = gradation;
    run.settings.gradation_area = 70;
    tables.sample_min = static_cast<std::uint8_t>(low);
    tables.sample_max = static_cast<std::uint8_t>(high);
  }
  void build(int level_count) {
    build_grey_tables(run, tables, level_count);
    build_smoothing_tables(run, tables);
  }
  int level(int sample) const {
    int s = tables.remapped ? tables.scaled_sample[sample] : sample;
    return tables.level_map[tables.grey_map[s]];
  }
  int half_diff(int d) const { return tables.half_diff[d + 255]; }
  int correction(int e) const { return tables.correction[e + 255]; }
};

TEST(GreyAnalysis, GradationAndLevelsOfTheDefaultCell) {
  Analysis a(8, 0, 255, 70);
  a.build(16);
  EXPECT_DOUBLE_EQ(a.tables.stretch_factor, 1.0);
  EXPECT_EQ(a.tables.grey_map[0], 0);
  EXPECT_EQ(a.tables.grey_map[1], 19);
  EXPECT_EQ(a.tables.grey_map[2], 23);
  EXPECT_EQ(a.tables.grey_map[10], 38);
  EXPECT_EQ(a.tables.grey_map[100], 109);
  for (int g = 170; g <= 255; ++g) EXPECT_EQ(a.tables.grey_map[g], g) << g;  // from G = 180 up untouched

  for (int g : {0, 1}) EXPECT_EQ(a.tables.level_map[g], 16) << g;
  for (int g : {246, 247}) EXPECT_EQ(a.tables.level_map[g], 1) << g;
  for (int g = 248; g <= 255; ++g) EXPECT_EQ(a.tables.level_map[g], 0) << g;
  for (int g = 0; g <= 255; ++g) {
    EXPECT_LE(std::abs(a.tables.level_error[g]), 50) << g;
    EXPECT_EQ(a.tables.level_error[g], std::lround((255 - g) * 1600.0 / 255) - 100 * a.tables.level_map[g]);
  }
  EXPECT_FALSE(a.tables.remapped);
  EXPECT_EQ(a.tables.screen_grey[0], 15);
  EXPECT_EQ(a.tables.screen_grey[16], 0);
  EXPECT_EQ(a.tables.screen_grey[8], 7);  // Trunc(8 / (17 / 16))
}

TEST(GreyAnalysis, StretchOfAPartRangeAndInversion) {
  Analysis plain(8, 40, 200, 0);
  plain.build(16);
  EXPECT_DOUBLE_EQ(plain.tables.stretch_factor, 256.0 / 161);
  EXPECT_EQ(plain.tables.grey_map[40], 0);
  EXPECT_EQ(plain.tables.grey_map[200], 254);
  EXPECT_EQ(plain.tables.grey_map[39], 39);  // outside the range: never met
  EXPECT_EQ(plain.level(40), 16);

  Analysis inverted(8, 40, 200, 0, true);
  inverted.build(16);
  EXPECT_EQ(inverted.tables.grey_map[200], 0);
  EXPECT_EQ(inverted.tables.grey_map[40], 254);
  EXPECT_EQ(inverted.tables.grey_map[39], 216);
  // The inversion now lives in the grey map; the result reads as not inverted.
  EXPECT_FALSE(inverted.run.picture.invert);
  EXPECT_EQ(inverted.run.picture.white_byte, 0xFF);
  EXPECT_EQ(inverted.run.picture.white_bit, 1);
}

TEST(GreyAnalysis, FewGreysGiveEverySampleItsOwnLevel) {
  // 4-bit samples and a 3 × 3 cell: 36 levels for 16 values; stretch and gradation no
  // longer matter.
  for (double gradation : {0.0, 70.0}) {
    Analysis a(4, 0, 15, gradation);
    a.build(36);
    EXPECT_TRUE(a.tables.remapped);
    EXPECT_EQ(a.tables.grey_max, 36);
    for (int s = 0; s <= 15; ++s) EXPECT_EQ(a.level(s), 36 - std::lround(s * 36.0 / 15)) << s;
    for (int g = 16; g < 256; ++g) EXPECT_EQ(a.tables.level_error[g], 0) << g;
  }
  Analysis inverted(4, 0, 15, 70, true);
  inverted.build(36);
  for (int s = 0; s <= 15; ++s) EXPECT_EQ(inverted.level(s), std::lround(s * 36.0 / 15)) << s;

  // 1-bit grey samples always take the rule: black is level N, white level 0.
  Analysis bits(1, 0, 1, 70);
  bits.build(16);
  EXPECT_TRUE(bits.tables.remapped);
  EXPECT_EQ(bits.level(0), 16);
  EXPECT_EQ(bits.level(1), 0);
}

TEST(GreyAnalysis, SmoothingTables) {
  Analysis full(8, 0, 255, 70);
  full.build(16);
  EXPECT_EQ(full.half_diff(-7), -4);  // Round(-3.5)
  EXPECT_EQ(full.half_diff(255), 128);
  EXPECT_EQ(full.correction(100), 2);  // Trunc(-27 / 100 + 50 × 16/255)
  EXPECT_EQ(full.correction(-100), -3);
  EXPECT_EQ(full.correction(0), 0);

  // A range of two values stretches every difference by 128: held to -255..255 so
  // that it still indexes the correction table.
  Analysis narrow(8, 100, 101, 70);
  narrow.build(196);
  EXPECT_EQ(narrow.half_diff(1), 64);
  EXPECT_EQ(narrow.half_diff(5), 255);
  EXPECT_EQ(narrow.half_diff(-255), -255);

  Analysis few(4, 0, 15, 70);
  few.build(36);
  EXPECT_EQ(few.half_diff(-3), -1);
  EXPECT_EQ(few.correction(-3), -1);
  EXPECT_EQ(few.correction(9), 4);
  EXPECT_EQ(few.tables.scaled_sample[5], 12);
  EXPECT_EQ(few.tables.scaled_sample[15], 36);
}

}  // namespace
}  // namespace kalmosa
