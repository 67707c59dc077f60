/*
 * Turns rows of cell values into output rows, keeping the phase of the cell grid from one picture
 * row to the next. begin prepares tables for all four phases, and each row of cells is then drawn
 * by the fastest of three ways that its cells and values allow: steps, codes or plain drawing. It
 * must run before the first row of each picture, as it resets the phase and the tables.
 */
#include "processing/cell_grid_walker.hpp"

#include <cstring>

namespace kalmosa {

HalftonedSize CellGridWalker::output_size(const Settings& s, std::int64_t samples, std::int64_t rows) {
  return cell_grid(s).size(samples, rows);
}

void CellGridWalker::begin(const HalftoneSetup& setup, const HalftoneCell& cell, const std::uint8_t* level_of,
                           int top_level, int across, ValueRange usual) {
  const Settings& s = setup.settings;
  cell_ = &cell;
  level_of_ = level_of;
  across_ = across;
  printed_cells_ = setup.sample_count * s.repeat_h;
  // With 300 samples and repeat_h 2 there are 600 printed cells: 300 values when across is 2, 600
  // when it is 1.
  value_count_ = printed_cells_ / across;
  repeat_v_ = s.repeat_v;
  gaps_ = s.separate_grey_dots;
  row_bytes_ = setup.out_row_bytes;
  row_phase_ = 4;
  for (int phase = 1; phase <= 4; ++phase) tables_[phase] = cell_row_tables(phase, gaps_);
  levels_.assign(static_cast<std::size_t>(printed_cells_), 0);
  // Emptied before the early return below, since empty tables are what sends write_cell_row to the
  // slower ways; a former picture's must not linger.
  row_codes_.clear();
  row_steps_.clear();
  usual_ = usual;
  if (!cell_rows_are_fields(cell, top_level, across)) return;
  const int c = cell.rect_height;
  row_codes_.resize(static_cast<std::size_t>(4 * c));
  // Phase p, output row y sits at (p - 1) * c + y; write_cell_row uses the same layout.
  for (int phase = 1; phase <= 4; ++phase)
    for (int y = 0; y < c; ++y)
      build_cell_row_codes(cell, level_of, y, tables_[phase], across, row_codes_[(phase - 1) * c + y]);
  row_steps_.resize(row_codes_.size());
  for (std::size_t k = 0; k < row_codes_.size(); ++k) {
    // All steps must share one `bits`, because a row's values are prepared once, with
    // steps[0].bits, for all its output rows. One misfit drops the steps and leaves the codes in
    // use.
    if (!cell_row_steps(row_codes_[k], usual.lo, usual.hi, row_steps_[k]) ||
        row_steps_[k].bits != row_steps_[0].bits) {
      row_steps_.clear();
      return;
    }
  }
  prepared_.assign(static_cast<std::size_t>(value_count_) + 16, 0);
}

const std::uint8_t* CellGridWalker::printed_levels(const GridCells& cells) {
  // One level per printed cell is already the layout wanted, so nothing is copied.
  if (cells.levels && across_ == 1) return cells.values;
  std::uint8_t* level = levels_.data();
  for (int i = 0; i < value_count_; ++i) {
    const std::uint8_t v = cells.levels ? cells.values[i] : level_of_[cells.values[i]];
    for (int k = 0; k < across_; ++k) *level++ = v;
  }
  return levels_.data();
}

void CellGridWalker::write_cell_row(const GridCells& cells, DotRows& out) {
  const int c = cell_->rect_height;
  std::uint8_t* row = row_.data();
  const CellRowSteps* steps =
      row_steps_.empty() ? nullptr : &row_steps_[static_cast<std::size_t>((row_phase_ - 1) * c)];
  // Preparing can fail for a single row, which then falls through to the codes; the next row tries
  // the steps again.
  if (!cells.levels && steps != nullptr &&
      prepare_step_values(cells.values, value_count_, steps[0].bits, usual_.lo, usual_.hi, prepared_.data())) {
    for (int y = 0; y < c; ++y) {
      build_cell_row_by_steps(steps[y], prepared_.data(), value_count_, row, row_bytes_);
      out.append(row);
    }
  } else if (!cells.levels && !row_codes_.empty()) {
    const CellRowCodes* codes = &row_codes_[static_cast<std::size_t>((row_phase_ - 1) * c)];
    for (int y = 0; y < c; ++y) {
      build_cell_row(codes[y], cells.values, value_count_, row, row_bytes_);
      out.append(row);
    }
  } else {
    const std::uint8_t* levels = printed_levels(cells);
    for (int y = 0; y < c; ++y) {
      draw_cell_row(*cell_, tables_[row_phase_], y, levels, printed_cells_, row, row_bytes_);
      out.append(row);
    }
  }
  // As phases run 4, 1, 2, 3, a separator follows the first and third rows of cells, then every
  // second one.
  if (gaps_ && (row_phase_ == 2 || row_phase_ == 4)) {
    std::memset(row, 0xFF, static_cast<std::size_t>(row_bytes_));
    out.append(row);
  }
}

}  // namespace kalmosa
