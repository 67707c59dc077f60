// The integer colour-to-grey rule against the real formula for every RGB triple, and the
// greys of 8-bit PNG samples in their own layout against the 16-bit RGBA path.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "readers/grey_rows.hpp"
#include "readers/work_file.hpp"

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

}  // namespace
}  // namespace kalmosa
