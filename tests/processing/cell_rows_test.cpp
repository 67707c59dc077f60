// The fast cell rows built from whole-field codes against their plain twin, the cells drawn
// one by one from their pattern bytes, on random rows for every cell size, gap, repetition
// and row_phase.
#include <gtest/gtest.h>

#include <algorithm>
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

// The vector rows from steps against the cells drawn one by one, for level maps as the grey
// analysis makes them (lighter with the value, darker with it, or stretched over a part of
// the range and unstretched beyond it), rows of every length around the block of 16,
// every cell size and repetition that gives 1, 2 or 4 pixels a sample and whose codes are
// steps; a row with a value beyond the range is left to the codes.
TEST(CellRows, StepRowsGiveTheRowsOfTheCellsDrawnOneByOne) {
  std::mt19937 rng(36);
  int step_rows = 0;
  for (int u = 1; u <= kMaxCellSide; ++u) {
    for (int c = 1; c <= kMaxCellSide; ++c) {
      for (bool white_dot : {false, true}) {
        HalftoneCell cell;
        build_halftone_cell(cell, u, c, 0, white_dot);
        const int n = cell.level_count;
        for (int repeat_h = 1; repeat_h <= 2; ++repeat_h) {
          if (!cell_rows_are_fields(cell, n, repeat_h)) continue;
          for (int map = 0; map < 3; ++map) {
            const int lo = map == 2 ? 1 + static_cast<int>(rng() % 60) : 0;
            const int hi = map == 2 ? 254 - static_cast<int>(rng() % 60) : 255;
            std::vector<std::uint8_t> level_of(256);
            for (int v = 0; v < 256; ++v) {
              int grey = map == 1 ? 255 - v : v;
              if (map == 2 && v >= lo && v <= hi) grey = (v - lo) * 255 / (hi - lo);
              level_of[v] = static_cast<std::uint8_t>(n - (grey * n + 127) / 255);
            }
            const int count = 2 * static_cast<int>(rng() % 60) + 2;
            std::vector<std::uint8_t> values(static_cast<std::size_t>(count));
            for (auto& v : values) v = static_cast<std::uint8_t>(lo + static_cast<int>(rng() % (hi - lo + 1)));
            std::vector<std::uint8_t> cell_levels;
            for (std::uint8_t v : values)
              for (int k = 0; k < repeat_h; ++k) cell_levels.push_back(level_of[v]);
            const int row_bytes = (count * repeat_h * u + 7) / 8 + static_cast<int>(rng() % 3);
            for (int phase = 1; phase <= 4; ++phase) {
              const CellRowTables tables = cell_row_tables(phase, false);
              for (int y = 0; y < c; ++y) {
                CellRowCodes codes;
                build_cell_row_codes(cell, level_of.data(), y, tables, repeat_h, codes);
                CellRowSteps steps;
                const int bits = u * repeat_h;
                const bool usable = cell_row_steps(codes, lo, hi, steps);
                // The white dot of a non-square cell is not where table 2's first dot goes,
                // so it comes and goes; every square cell is made of steps.
                if (u == c) {
                  ASSERT_EQ(usable, bits == 1 || bits == 2 || bits == 4) << u << " repeat " << repeat_h;
                }
                if (!usable) continue;
                ++step_rows;
                std::vector<std::uint8_t> prepared(static_cast<std::size_t>(count) + 16);
                ASSERT_TRUE(prepare_step_values(values.data(), count, steps.bits, lo, hi, prepared.data()));
                std::vector<std::uint8_t> fast(static_cast<std::size_t>(row_bytes), 0x5A);
                build_cell_row_by_steps(steps, prepared.data(), count, fast.data(), row_bytes);
                std::vector<std::uint8_t> plain(static_cast<std::size_t>(row_bytes), 0xA5);
                draw_cell_row(cell, tables, y, cell_levels.data(), static_cast<int>(cell_levels.size()),
                              plain.data(), row_bytes);
                ASSERT_EQ(fast, plain) << u << " x " << c << " repeat " << repeat_h << " map " << map << " white "
                                       << white_dot << " row_phase " << phase << " y " << y << " count " << count;
                if (map == 2) {
                  std::vector<std::uint8_t> beyond = values;
                  beyond[rng() % beyond.size()] = static_cast<std::uint8_t>(rng() % 2 == 0 ? lo - 1 : hi + 1);
                  EXPECT_FALSE(prepare_step_values(beyond.data(), count, steps.bits, lo, hi, prepared.data()));
                }
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GE(step_rows, 200);

  // A level map that goes up and down makes codes that are no steps.
  HalftoneCell cell;
  build_halftone_cell(cell, 2, 2, 0, false);
  std::vector<std::uint8_t> zigzag(256);
  for (int v = 0; v < 256; ++v) zigzag[v] = static_cast<std::uint8_t>((v * 7) % 17);
  CellRowCodes codes;
  build_cell_row_codes(cell, zigzag.data(), 0, cell_row_tables(4, false), 1, codes);
  CellRowSteps steps;
  EXPECT_FALSE(cell_row_steps(codes, 0, 255, steps));
}

}  // namespace
}  // namespace kalmosa::testing
