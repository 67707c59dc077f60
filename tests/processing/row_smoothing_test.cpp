// The smoothing's block skip against the plain loop: random step tables with quiet bands
// of several widths, level maps of several cell sizes, rows of slow drifts, edges and
// noise, at widths around the block size and its multiples (the pairs after the last
// whole block), and a row longer than the fast path keeps track of.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "processing/row_smoothing.hpp"

namespace kalmosa {
namespace {

TEST(RowSmoothing, BlockSkipMatchesThePlainLoop) {
  std::mt19937 rng(24);
  int rows_that_moved = 0;
  for (int band : {0, 1, 2, 5, 12, 40, 254, 255}) {
    for (int levels : {4, 17, 49}) {
      // Zero inside the band, mostly non-zero moves toward the neighbour outside it,
      // some of them large enough to leave 0..255 or to skip levels.
      std::array<std::int16_t, 511> steps{};
      std::int16_t* step = steps.data() + 255;
      for (int d = band + 1; d <= 255; ++d) {
        step[d] = static_cast<std::int16_t>(d > band + 1 && rng() % 5 == 0 ? 0 : 1 + rng() % (d < 60 ? 6 : 30));
        step[-d] = static_cast<std::int16_t>(-step[d]);
      }
      std::array<std::uint8_t, 256> level{};
      for (int s = 0; s < 256; ++s) level[s] = static_cast<std::uint8_t>(levels - s * (levels + 1) / 256);
      const SmoothingTables tables{step, level.data(), levels, quiet_band_of(step)};
      ASSERT_EQ(tables.quiet_band, band);
      for (int w : {1, 2, 15, 16, 17, 18, 31, 32, 33, 34, 48, 49, 64, 255, 1872, 1872, 1873, 70000}) {
        if (w == 70000 && band != 5) continue;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
        int v = static_cast<int>(rng() % 256);
        for (auto& s : row) {
          const unsigned kind = rng() % 64;
          if (kind == 0) v = static_cast<int>(rng() % 256);                        // an edge
          else if (kind < 8) v += static_cast<int>(rng() % 2 * 2) - 1;             // drift
          else if (kind < 10) v += static_cast<int>(rng() % (2 * band + 9)) - band - 4;  // near the band
          v = std::clamp(v, 0, 255);
          s = static_cast<std::uint8_t>(v);
        }
        std::vector<std::uint8_t> plain = row, fast = row;
        smooth_row_plain(plain.data(), w, tables);
        smooth_row(fast.data(), w, tables);
        ASSERT_EQ(fast, plain) << "band " << band << ", N " << levels << ", width " << w;
        rows_that_moved += plain != row;
      }
    }
  }
  EXPECT_GT(rows_that_moved, 50);  // the rows exercise the moves, not only the skip
}

}  // namespace
}  // namespace kalmosa
