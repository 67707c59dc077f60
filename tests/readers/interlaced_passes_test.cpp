// The passes of an interlaced picture through the scratch file: whatever the size, down to
// pictures whose first passes are empty, the rows come back as the picture's rows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "readers/interlaced_passes.hpp"

namespace kalmosa {
namespace {

TEST(InterlacedPasses, RowsComeBackWholeAndInOrder) {
  std::mt19937 rng(26);
  const struct {
    std::uint32_t width, height;
  } sizes[] = {{1, 1}, {2, 3}, {5, 9}, {9, 5}, {8, 8}, {17, 13}, {1, 40}, {40, 1}, {3100, 7}, {70000, 3}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
    std::vector<std::uint8_t> picture(std::size_t{size.width} * size.height);
    for (auto& v : picture) v = static_cast<std::uint8_t>(rng());
    InterlacedPasses passes(size.width, size.height);
    std::vector<std::uint8_t> part(size.width);
    for (int p = 0; p < 7; ++p) {
      const InterlacePass& pass = kInterlacePasses[p];
      if (pass.column_start >= size.width) continue;  // a pass without columns has no rows
      for (std::uint32_t y = pass.row_start; y < size.height; y += pass.row_step) {
        std::uint32_t n = 0;
        for (std::uint32_t x = pass.column_start; x < size.width; x += pass.column_step)
          part[n++] = picture[std::size_t{y} * size.width + x];
        ASSERT_TRUE(passes.add(p, part.data(), n));
      }
    }
    std::vector<std::uint8_t> rows;
    ASSERT_TRUE(passes.replay([&](const std::uint8_t* row) { rows.insert(rows.end(), row, row + size.width); }));
    EXPECT_EQ(rows, picture);
  }
}

}  // namespace
}  // namespace kalmosa
