// Output rows of halftone cells: the plain drawing, cell by cell from the pattern bytes,
// which serves every cell and every method, and its fast twin for cells made of plain
// fields, which looks up every level's printer pixels of one cell row, for every
// horizontal repetition, as one code and appends it to the row as a bit stream.
#pragma once

#include <array>
#include <cstdint>

#include "processing/halftone_cell.hpp"

namespace kalmosa {

// The pattern tables of one cell row, fixed by its row_phase (1..4): every 2 × 2 block of
// cells holds each table once. The printed cells of the row take `first` and `second` in
// turn; with -s a one-pixel gap follows every cell of tables 1 and 3.
struct CellRowTables {
  int first = 0;  // 1..4
  int second = 0;
  bool first_gap = false;
  bool second_gap = false;
};
inline CellRowTables cell_row_tables(int row_phase, bool separate) {
  constexpr int kTablePairs[5][2] = {{0, 0}, {2, 3}, {4, 1}, {3, 2}, {1, 4}};
  const int* pair = kTablePairs[row_phase];
  auto gap_after = [separate](int table) { return separate && (table == 1 || table == 3); };
  return {pair[0], pair[1], gap_after(pair[0]), gap_after(pair[1])};
}

// Row y (0-based) of `cell_count` printed cells, one level (0..N) each in `cell_levels`,
// horizontal repetitions included, drawn into `row` of `row_bytes` bytes, 1 = paper. Each
// cell's pattern byte is ORed in at its bit position, so the dots of a cell beyond its u
// columns reach into the next one; the bits after the last cell are white.
void draw_cell_row(const HalftoneCell& cell, const CellRowTables& tables, int y, const std::uint8_t* cell_levels,
                   int cell_count, std::uint8_t* row, int row_bytes);

// The codes of one cell row (one y of the cell, one pair of pattern tables), indexed by
// the sample value: for a sample at an even index `lead`, at an odd one `follow` (both the
// same when repeat_h is even, as the table toggle then starts afresh with every sample). A
// code holds the pixels of the value's level already inverted (1 = paper), gaps included,
// in its low `bits` bits.
struct CellRowCodes {
  std::array<std::array<std::uint32_t, 256>, 2> code{};
  std::array<unsigned, 2> bits{};
};

// True when no pattern row of levels 0..level_count has a dot beyond the cell's u
// columns: the cells then never overlap and a row is the plain concatenation of the
// fields. (Non-square cells taller than wide can put dots there.) Also false for
// repetitions too wide for one code.
bool cell_rows_are_fields(const HalftoneCell& cell, int level_count, int repeat_h);

// Codes of row y (0-based) of the cell for `tables`. `level_of` gives the level
// (0..level_count) of each of the 256 sample values.
void build_cell_row_codes(const HalftoneCell& cell, const std::uint8_t* level_of, int y, const CellRowTables& tables,
                          int repeat_h, CellRowCodes& codes);

// The fast twin of draw_cell_row: writes the row for the values of `count` samples (count
// even), each printed repeat_h times, into `row`, `row_bytes` bytes; the bits after the
// last field are 1.
void build_cell_row(const CellRowCodes& codes, const std::uint8_t* values, int count, std::uint8_t* row,
                    int row_bytes);

}  // namespace kalmosa
