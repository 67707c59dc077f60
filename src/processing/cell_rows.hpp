// Output rows of halftone cells: the plain drawing, cell by cell from the pattern bytes,
// which serves every cell and every method; its fast twin for cells made of plain fields,
// which looks up every level's printer pixels of one cell row, for every horizontal
// repetition, as one code and appends it to the row as a bit stream; and, where every
// pixel of those codes is a step in the value, their vector twin, which compares 16
// values at a time with one threshold per pixel.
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

// The codes of one cell row as steps over the values lo..hi: pixel x of a sample's code is
// paper exactly when (value > above) differs from `flip`, one threshold for each pixel and
// each parity of the sample, or always the same. A clustered cell's level grows with the
// darkness and its dots never leave a cell once set, so over the grey range of a picture
// its codes are steps (beyond the range the grey map is not stretched and so not steady).
struct CellRowSteps {
  unsigned bits = 0;  // pixels a sample: 1, 2 or 4
  // The thresholds of pixel x, one lane per value of a block of 16 prepared values (so in
  // their order), as signed bytes against values biased by 0x80.
  std::array<std::array<std::int8_t, 16>, 4> above{};
  // The pixels a block of 16 values gives, laid out as they are stored, that are paper
  // where the compare says dots.
  std::uint64_t flip = 0;
};

// The steps of `codes` for the values lo..hi; false when a code is not a step there or a
// sample takes another number of pixels than 1, 2 or 4 (repetitions, gaps, wide cells).
bool cell_row_steps(const CellRowCodes& codes, int lo, int hi, CellRowSteps& steps);

// Values laid out for build_cell_row_by_steps with `bits` pixels a sample (all rows of one
// cell row share them): biased by 0x80, the samples of each output byte in reverse order,
// and padded to whole blocks of 16. `prepared` holds at least count + 16 bytes. True when
// every value lies in lo..hi, where the steps hold.
bool prepare_step_values(const std::uint8_t* values, int count, unsigned bits, int lo, int hi,
                         std::uint8_t* prepared);

// The same row as build_cell_row, from the prepared values of `count` samples.
void build_cell_row_by_steps(const CellRowSteps& steps, const std::uint8_t* prepared, int count, std::uint8_t* row,
                             int row_bytes);

}  // namespace kalmosa
