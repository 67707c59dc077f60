// The walk over the grid of printed cells that the halftoning methods share: the row_phase
// 4, 1, 2, 3 down the picture that gives each row of cells its pair of pattern tables, the
// c output rows of a row of cells, the separator row of -s after the phases 2 and 4, the
// repeat_v rows of cells of one picture row, and the choice between the row codes (cells
// that are plain fields) and the plain drawing. A method only says which values its cells
// take; the output has the size of the cell grid (run/cell_grid.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "processing/cell_rows.hpp"
#include "processing/halftone_method.hpp"
#include "run/cell_grid.hpp"

namespace kalmosa {

// The cells of one row of cells: `values`, each standing for `across` printed cells side
// by side (as given to begin). `levels`: the values are the cells' pattern levels already,
// drawn plainly (a row with paper, whose cells have a level of their own); otherwise each
// value is looked up through the level map given to begin.
struct GridCells {
  const std::uint8_t* values = nullptr;
  bool levels = false;
};

// The values a method hands over, all but a few: the fastest rows are made for them.
struct ValueRange {
  int lo = 0;
  int hi = 255;
};

class CellGridWalker {
 public:
  // The size of the output for `samples` printed samples a row and `rows` picture rows.
  static HalftonedSize output_size(const Settings& s, std::int64_t samples, std::int64_t rows);

  // A new picture, drawn from the patterns of `cell` (which a method may index its own
  // way). `level_of` gives the pattern level (0..top_level) of each of the 256 values a
  // method hands over; each value stands for `across` printed cells (repeat_h, or 1 when
  // every printed cell has a value of its own). Both stay valid until the last row.
  // `usual`: the values the rows mostly hold.
  void begin(const HalftoneSetup& setup, const HalftoneCell& cell, const std::uint8_t* level_of, int top_level,
             int across, ValueRange usual = {});

  // The repeat_v rows of cells of one picture row; `cells_of(repeat, tables)` gives the
  // cells of each, `tables` being the pattern tables it is printed with.
  template <typename CellsOf>
  void write_picture_row(DotRows& out, CellsOf&& cells_of) {
    for (int repeat = 0; repeat < repeat_v_; ++repeat) {
      const CellRowTables& tables = tables_[row_phase_];
      write_cell_row(cells_of(repeat, tables), out);
      row_phase_ = row_phase_ % 4 + 1;
    }
  }

 private:
  // The c output rows of the row of cells at row_phase_, and its separator row.
  void write_cell_row(const GridCells& cells, DotRows& out);
  // The pattern level of every printed cell, for the plain drawing.
  const std::uint8_t* printed_levels(const GridCells& cells);

  const HalftoneCell* cell_ = nullptr;
  const std::uint8_t* level_of_ = nullptr;
  int across_ = 1;
  int value_count_ = 0;    // values of a row of cells
  int printed_cells_ = 0;  // printed cells of a row of cells
  int repeat_v_ = 1;
  bool gaps_ = false;
  int row_bytes_ = 0;
  int row_phase_ = 4;
  std::array<CellRowTables, 5> tables_{};  // by row_phase 1..4
  // Codes of every output row by row_phase and y, when the cells are plain fields; they
  // turn a value straight into its pixels.
  std::vector<CellRowCodes> row_codes_;
  // The same codes as steps, when every one of them is a step over the usual values, and
  // the values laid out for them.
  ValueRange usual_;
  std::vector<CellRowSteps> row_steps_;
  std::vector<std::uint8_t> prepared_;
  std::vector<std::uint8_t> levels_;  // one level per printed cell
  std::array<std::uint8_t, kMaxDotRowBytes> row_{};
};

}  // namespace kalmosa
