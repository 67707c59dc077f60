// The halftone cell: the order in which the printer pixels of a cell of u × c turn black,
// and the four pattern tables that give every row of the cell for every darkness level.
#pragma once

#include <array>
#include <cstdint>

#include "run/settings.hpp"

namespace kalmosa {

inline constexpr int kMaxLevel = 4 * kMaxCellSide * kMaxCellSide;  // 196
// A level beyond every real one whose patterns hold no dot in any table, not even the
// white dot: the cells of transparent pixels, which stay paper.
inline constexpr int kPaperLevel = kMaxLevel + 1;

struct HalftoneCell {
  std::uint8_t rect_width = 0;   // u, 1..7
  std::uint8_t rect_height = 0;  // c, 1..7
  std::uint8_t level_count = 0;  // N: levels run from 0 (white) to N (darkest used)

  // dot_order[r][s]: the rank of the position in row r + 1, column s + 1.
  std::array<std::array<std::uint8_t, kMaxCellSide>, kMaxCellSide> dot_order{};
  // dot_patterns[table - 1][level][row - 1]; the bit 0x80 >> (column - 1) is a black dot.
  std::array<std::array<std::array<std::uint8_t, kMaxCellSide>, kPaperLevel + 1>, 4> dot_patterns{};

  // Row `row` (1..7) of level `level` of pattern table `table` (1..4).
  std::uint8_t pattern_row(int table, int level, int row) const {
    return dot_patterns[table - 1][level][row - 1];
  }
};

// Fills the cell for u columns and c rows (each 1 to kMaxCellSide, as the settings hold
// them) and b levels taken off the top; white_dot puts the one dot of level 0 into table 2.
void build_halftone_cell(HalftoneCell& cell, int u, int c, int b, bool white_dot);

}  // namespace kalmosa
