// Output rows of halftone cells built a whole field at a time: every level's printer
// pixels of one cell row, for every horizontal repetition, are looked up as one code and
// appended to the row as a bit stream.
#pragma once

#include <array>
#include <cstdint>

#include "processing/halftone_cell.hpp"

namespace kalmosa {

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

// Codes of row y (0-based) of the cell for the pattern tables `first` and `second` (1..4);
// `first_gap`/`second_gap` add the one-pixel gap after a cell of that table. `level_of`
// gives the level (0..level_count) of each of the 256 sample values.
void build_cell_row_codes(const HalftoneCell& cell, const std::uint8_t* level_of, int y, int first, int second,
                          bool first_gap, bool second_gap, int repeat_h, CellRowCodes& codes);

// Writes the row for the values of `count` samples (count even) into `row`, `row_bytes`
// bytes; the bits after the last field are 1.
void build_cell_row(const CellRowCodes& codes, const std::uint8_t* values, int count, std::uint8_t* row,
                    int row_bytes);

}  // namespace kalmosa
