/*
 * Predicts the size of a halftoned picture from the settings' cell, and ends the run when its rows
 * are too long.
 */
#include "run/cell_grid.hpp"

#include "run/stops.hpp"

namespace kalmosa {

HalftonedSize CellGrid::size(std::int64_t samples, std::int64_t rows) const {
  const std::int64_t u = cell_width;
  const std::int64_t c = cell_height;
  HalftonedSize out;
  out.width = (gaps ? u * samples + samples / 2 : u * samples) * repeat_h;
  out.row_bytes = (out.width + 7) / 8;
  // A separator row follows the first cell row and every second one after it.
  const std::int64_t cell_rows = rows * repeat_v;
  // Five cell rows of height 4 get (5 + 1) / 2 = 3 separators, after rows 1, 3 and 5: 23 rows.
  out.rows = gaps ? c * cell_rows + (cell_rows + 1) / 2 : c * cell_rows;
  return out;
}

CellGrid cell_grid(const Settings& s) {
  return {s.grey_rect_width, s.grey_rect_height, s.separate_grey_dots, s.repeat_h, s.repeat_v};
}

void refuse_long_dot_rows(RunState& run) {
  before_message(run);
  run.console.diagln(kHalftoneRowTooLong);
  refuse(run, "Try again by decreasing param <u> or <r=n>");
}

}  // namespace kalmosa
