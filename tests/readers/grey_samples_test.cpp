// The integer colour-to-grey rule against the real formula for every RGB triple, the greys
// and paper flags of 8-bit PNG samples in their own layout against the 16-bit RGBA path,
// and the specialised reduction against the general one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "readers/grey_rows.hpp"
#include "readers/grey_rows.hpp"

namespace kalmosa {
namespace {

TEST(GreySamples, IntegerGreyEqualsTheFormulaForEveryColour) {
  std::uint32_t wrong = 0, first_wrong = 0;
  for (std::uint32_t rgb = 0; rgb < (1u << 24); ++rgb) {
    const auto r = static_cast<std::uint8_t>(rgb >> 16), g = static_cast<std::uint8_t>(rgb >> 8),
               b = static_cast<std::uint8_t>(rgb);
    const auto want = static_cast<std::uint8_t>(std::round(grey_of_colour(r, g, b)));
    if (grey_of_rgb(r, g, b) != want && wrong++ == 0) first_wrong = rgb;
  }
  EXPECT_EQ(wrong, 0u) << "first at 0x" << std::hex << first_wrong;
}

// Rows of RGB take the greys in blocks, the sums on a half afterwards: every colour, in
// rows of odd lengths so that blocks and rows end anywhere, against grey_of_rgb one by one.
TEST(GreySamples, RgbRowsGiveTheGreyOfEveryColour) {
  const std::size_t row = 4099;
  std::vector<std::uint8_t> samples(row * 3), got(row);
  std::uint32_t wrong = 0, first_wrong = 0;
  for (std::uint32_t start = 0; start < (1u << 24); start += row) {
    const std::size_t n = std::min<std::size_t>(row, (1u << 24) - start);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t rgb = start + static_cast<std::uint32_t>(i);
      samples[3 * i] = static_cast<std::uint8_t>(rgb >> 16);
      samples[3 * i + 1] = static_cast<std::uint8_t>(rgb >> 8);
      samples[3 * i + 2] = static_cast<std::uint8_t>(rgb);
    }
    grey_of_png8(samples.data(), n, 3, got.data());
    for (std::size_t i = 0; i < n; ++i)
      if (got[i] != grey_of_rgb(samples[3 * i], samples[3 * i + 1], samples[3 * i + 2]) && wrong++ == 0)
        first_wrong = start + static_cast<std::uint32_t>(i);
  }
  EXPECT_EQ(wrong, 0u) << "first at 0x" << std::hex << first_wrong;
}

TEST(GreySamples, OwnLayoutGivesTheGreysOfSixteenBitRgba) {
  std::mt19937 rng(24);
  const std::size_t count = 4096;
  for (int channels = 1; channels <= 4; ++channels) {
    std::vector<std::uint8_t> samples(count * channels);
    for (auto& s : samples) s = static_cast<std::uint8_t>(rng());
    // Alpha at its ends as well: fully transparent and fully opaque.
    if (channels % 2 == 0)
      for (std::size_t i = 0; i < count; i += 3) samples[i * channels + channels - 1] = i % 2 ? 0 : 255;
    std::vector<std::uint16_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = samples.data() + i * channels;
      const bool colour = channels >= 3;
      const std::uint8_t alpha = channels % 2 == 0 ? p[channels - 1] : 255;
      for (int c = 0; c < 3; ++c) rgba[4 * i + c] = static_cast<std::uint16_t>((colour ? p[c] : p[0]) * 257);
      rgba[4 * i + 3] = static_cast<std::uint16_t>(alpha * 257);
    }
    std::vector<std::uint8_t> want(count), got(count);
    grey_of_rgba16(rgba.data(), count, channels >= 3, want.data());
    grey_of_png8(samples.data(), count, channels, got.data());
    EXPECT_EQ(got, want) << channels << " channels";
  }
}

// The paper flags (alpha 0) of 8-bit samples in their own layout against those of the
// same pixels widened to 16-bit RGBA; layouts without alpha have none.
TEST(GreySamples, OwnLayoutGivesThePaperOfSixteenBitRgba) {
  std::mt19937 rng(22);
  const std::size_t count = 4096;
  for (int channels = 1; channels <= 4; ++channels) {
    std::vector<std::uint8_t> samples(count * channels);
    for (auto& s : samples) s = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng());
    std::vector<std::uint16_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = samples.data() + i * channels;
      const std::uint8_t alpha = channels % 2 == 0 ? p[channels - 1] : 255;
      for (int c = 0; c < 3; ++c) rgba[4 * i + c] = static_cast<std::uint16_t>((channels >= 3 ? p[c] : p[0]) * 257);
      rgba[4 * i + 3] = static_cast<std::uint16_t>(alpha * 257);
    }
    std::vector<std::uint8_t> want(count), got(count, 7);
    const bool want_any = paper_of_rgba16(rgba.data(), count, want.data());
    EXPECT_EQ(paper_of_png8(samples.data(), count, channels, got.data()), want_any) << channels << " channels";
    EXPECT_EQ(got, want) << channels << " channels";
    EXPECT_EQ(want_any, channels % 2 == 0);
  }
}

// The unrolled block sums and the reciprocal means against their plain twins, for every
// factor a picture up to 65535 pixels wide gets, at widths that end on and off a block,
// for the means of grey and of bilevel blocks and every count of rows in a block; the sums
// that the first row of a block sets against those added from zero.
TEST(GreySamples, SpecialisedReductionMatchesTheGeneralOne) {
  std::mt19937 rng(25);
  for (std::uint32_t factor = 1; factor <= 22; ++factor) {
    for (std::uint32_t width : {factor, 3 * factor - 1, 97 * factor, 97 * factor + factor / 2 + 1}) {
      for (bool bilevel : {false, true}) {
        std::vector<std::uint32_t> plain((width + factor - 1) / factor), fast(plain.size()), from_zero(plain.size());
        // What the sums held before the block: the first row sets them whatever it was.
        for (std::uint32_t& v : fast) v = rng();
        for (std::uint32_t& v : plain) v = rng();
        std::vector<std::uint8_t> grey(width);
        for (std::uint32_t rows = 1; rows <= factor; ++rows) {
          for (auto& g : grey) g = static_cast<std::uint8_t>(rng() % 3 == 0 ? (rng() % 2) * 255 : rng());
          add_block_sums_plain(grey.data(), width, factor, from_zero.data());
          add_block_sums_plain(grey.data(), width, factor, plain.data(), rows == 1);
          add_block_sums(grey.data(), width, factor, fast.data(), rows == 1);
          ASSERT_EQ(plain, from_zero) << "factor " << factor << ", width " << width;
          ASSERT_EQ(fast, plain) << "factor " << factor << ", width " << width;
          std::vector<std::uint8_t> want(plain.size()), got(plain.size());
          block_means_plain(plain.data(), width, factor, rows, bilevel, want.data());
          block_means(plain.data(), width, factor, rows, bilevel, got.data());
          ASSERT_EQ(got, want) << "factor " << factor << ", width " << width << ", rows " << rows;
        }
      }
    }
  }
  // Every sum a full block of 22 x 22 pixels can have.
  const std::uint32_t factor = 22, count = factor * factor;
  std::vector<std::uint32_t> sums(255 * count + 1);
  for (std::uint32_t s = 0; s < sums.size(); ++s) sums[s] = s;
  const auto width = static_cast<std::uint32_t>(sums.size() * factor);
  std::vector<std::uint8_t> want(sums.size()), got(sums.size());
  block_means_plain(sums.data(), width, factor, factor, false, want.data());
  block_means(sums.data(), width, factor, factor, false, got.data());
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace kalmosa
