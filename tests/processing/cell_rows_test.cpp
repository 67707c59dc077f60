// The fast cell rows built from whole-field codes against their plain twin, the cells drawn
// one by one from their pattern bytes, on random rows for every cell size, gap, repetition
// and row_phase.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "processing/cell_rows.hpp"
#include "processing/halftone_cell.hpp"

namespace kalmosa::testing {
namespace {

TEST(CellRows, FieldCodesGiveTheRowsOfTheCellsDrawnOneByOne) {
  std::mt19937 rng(35);
  int field_cells = 0;
  for (int u = 1; u <= kMaxCellSide; ++u) {
    for (int c = 1; c <= kMaxCellSide; ++c) {
      HalftoneCell cell;
      build_halftone_cell(cell, u, c, 0, true);
      const int n = cell.level_count;
      for (int repeat_h = 1; repeat_h <= 2; ++repeat_h) {
        if (!cell_rows_are_fields(cell, n, repeat_h)) continue;
        ++field_cells;
        std::vector<std::uint8_t> level_of(256);
        for (int v = 0; v < 256; ++v) level_of[v] = static_cast<std::uint8_t>((v * 7) % (n + 1));
        const int count = 2 * static_cast<int>(rng() % 200) + 2;
        std::vector<std::uint8_t> values(static_cast<std::size_t>(count));
        for (auto& v : values) v = static_cast<std::uint8_t>(rng());
        std::vector<std::uint8_t> cell_levels;
        for (std::uint8_t v : values)
          for (int k = 0; k < repeat_h; ++k) cell_levels.push_back(level_of[v]);
        for (bool separate : {false, true}) {
          const int bits = count * repeat_h * u + (separate ? count * repeat_h / 2 : 0);
          const int row_bytes = (bits + 7) / 8;
          for (int phase = 1; phase <= 4; ++phase) {
            const CellRowTables tables = cell_row_tables(phase, separate);
            for (int y = 0; y < c; ++y) {
              CellRowCodes codes;
              build_cell_row_codes(cell, level_of.data(), y, tables, repeat_h, codes);
              std::vector<std::uint8_t> fast(static_cast<std::size_t>(row_bytes), 0x5A);
              build_cell_row(codes, values.data(), count, fast.data(), row_bytes);
              std::vector<std::uint8_t> plain(static_cast<std::size_t>(row_bytes), 0xA5);
              draw_cell_row(cell, tables, y, cell_levels.data(), static_cast<int>(cell_levels.size()), plain.data(),
                            row_bytes);
              EXPECT_EQ(fast, plain) << u << " x " << c << " repeat " << repeat_h << " row_phase " << phase
                                     << " gaps " << separate << " y " << y;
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
