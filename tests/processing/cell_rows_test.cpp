// Cell rows built from whole-field codes against the cells placed one by one with their
// pattern bytes, for every cell size whose dots stay inside its columns.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "processing/cell_rows.hpp"
#include "processing/halftone_cell.hpp"

namespace kalmosa::testing {
namespace {

// One output row the plain way: each cell's pattern byte ORed in at its bit position (the
// part that spills over starts the next byte), a gap after the gap tables, then inverted
// with the bits past the width white.
std::vector<std::uint8_t> placed_row(const HalftoneCell& cell, const std::vector<std::uint8_t>& levels, int y,
                                     int first, int second, bool first_gap, bool second_gap, int repeat_h,
                                     int row_bytes) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>(row_bytes) + 1, 0);
  const unsigned u = cell.rect_width;
  unsigned p = 0;
  bool toggle = false;
  for (std::uint8_t level : levels) {
    for (int k = 0; k < repeat_h; ++k) {
      const std::uint8_t b = cell.pattern_row(toggle ? second : first, level, y + 1);
      const unsigned o = p % 8;
      row[p / 8] |= static_cast<std::uint8_t>(b >> o);
      if (o + u > 8) row[p / 8 + 1] = static_cast<std::uint8_t>(b << (8 - o));
      p += u + ((toggle ? second_gap : first_gap) ? 1 : 0);
      toggle = !toggle;
    }
  }
  row.resize(static_cast<std::size_t>(row_bytes));
  for (auto& b : row) b = static_cast<std::uint8_t>(~b);
  if (p % 8 != 0) row.back() |= static_cast<std::uint8_t>(0xFF >> (p % 8));
  return row;
}

TEST(CellRows, FieldCodesGiveTheRowsOfThePlacedCells) {
  std::mt19937 rng(35);
  int field_cells = 0;
  for (int u = 1; u <= 7; ++u) {
    for (int c = 1; c <= 7; ++c) {
      HalftoneCell cell;
      build_halftone_cell(cell, u, c, 0, true);
      const int n = cell.level_count;
      for (int repeat_h = 1; repeat_h <= 2; ++repeat_h) {
        if (!cell_rows_are_fields(cell, n, repeat_h)) continue;
        ++field_cells;
        std::vector<std::uint8_t> level_of(256);
        for (int v = 0; v < 256; ++v) level_of[v] = static_cast<std::uint8_t>((v * 7) % (n + 1));
        const int count = 2 * static_cast<int>(rng() % 40) + 2;
        std::vector<std::uint8_t> values(static_cast<std::size_t>(count));
        for (auto& v : values) v = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> levels;
        for (std::uint8_t v : values) levels.push_back(level_of[v]);
        const int pairs[4][2] = {{2, 3}, {4, 1}, {3, 2}, {1, 4}};
        for (bool separate : {false, true}) {
          for (const auto& pair : pairs) {
            const bool first_gap = separate && (pair[0] == 1 || pair[0] == 3);
            const bool second_gap = separate && (pair[1] == 1 || pair[1] == 3);
            const int bits = count * repeat_h * u + (separate ? count * repeat_h / 2 : 0);
            const int row_bytes = (bits + 7) / 8;
            for (int y = 0; y < c; ++y) {
              CellRowCodes codes;
              build_cell_row_codes(cell, level_of.data(), y, pair[0], pair[1], first_gap, second_gap, repeat_h, codes);
              std::vector<std::uint8_t> got(static_cast<std::size_t>(row_bytes), 0x5A);
              build_cell_row(codes, values.data(), count, got.data(), row_bytes);
              EXPECT_EQ(got, placed_row(cell, levels, y, pair[0], pair[1], first_gap, second_gap, repeat_h, row_bytes))
                  << u << " x " << c << " repeat " << repeat_h << " tables " << pair[0] << pair[1] << " gaps "
                  << separate << " y " << y;
            }
          }
        }
      }
    }
  }
  // Every square cell is made of plain fields (the common case the fast rows serve).
  EXPECT_GE(field_cells, 14);
}

}  // namespace
}  // namespace kalmosa::testing
