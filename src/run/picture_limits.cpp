#include "run/picture_limits.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "run/picture_info.hpp"

namespace kalmosa {

namespace {

std::int32_t round_int(double value) { return static_cast<std::int32_t>(std::round(value)); }

// A grey picture is scaled first when -m or -n is given, which changes its size.
bool size_is_final(const Settings& s) { return s.paper_width_mm == 0 && s.paper_height_mm == 0; }

}  // namespace

CharCell largest_char_cell(const Settings& s) {
  const double h = s.h_resolution;
  const double v = s.v_resolution;
  std::int32_t w = round_int(h) / 2;
  std::int32_t hgt = round_int(v) / 2;
  // A character starts and ends on byte boundaries, so its width is cut to a multiple of 8: 300
  // dpi gives 150, then 144, while the height stays 150.
  w -= w % 8;
  if (static_cast<std::int64_t>(w) * hgt > kMaxCharCellPixels) {
    const double side = kMaxCharCellSide;
    // The finer direction gets the full side and the other follows in proportion: 2400 by 1200 dpi
    // gives 480 by 240.
    if (h > v) {
      w = kMaxCharCellSide;
      hgt = static_cast<std::int32_t>(std::trunc(side * v / h));
    } else if (v > h) {
      hgt = kMaxCharCellSide;
      w = static_cast<std::int32_t>(std::trunc(side * h / v));
      w -= w % 8;
    } else {
      w = hgt = kMaxCharCellSide;
    }
  }
  return {w, hgt};
}

// The divisions round up, so a partly filled cell or font counts whole. A 1000 by 1000 box in 144
// by 150 cells takes 7 by 7 = 49 characters; each row pads to 160 bits, a font holds 21, and 3
// fonts result. The cell must have positive sides and fit a font at least once, or a divisor is 0.
FontCount count_fonts(std::int64_t ink_width, std::int64_t ink_rows, CharCell cell) {
  FontCount n;
  const std::int64_t cw = cell.width;
  const std::int64_t ch = cell.height;
  n.columns = (ink_width + cw - 1) / cw;
  n.grid_rows = (ink_rows + ch - 1) / ch;
  n.char_count = n.columns * n.grid_rows;
  n.per_font = std::min<std::int64_t>(kFontRasterBits / (((cw + 31) / 32) * 32 * ch), kMaxCharsPerFont);
  n.font_count = (n.char_count + n.per_font - 1) / n.per_font;
  return n;
}

bool needs_more_than_26_fonts(std::int64_t ink_width, std::int64_t ink_rows, CharCell cell) {
  if (cell.width < 1 || cell.height < 1 || ink_width <= 0 || ink_rows <= 0) return false;
  // Cells too large for one character a font are no case of this check.
  if (kFontRasterBits / (((std::int64_t{cell.width} + 31) / 32) * 32 * cell.height) < 1) return false;
  return count_fonts(ink_width, ink_rows, cell).font_count > kMaxFonts;
}

std::string size_refusal(const Settings& s, std::uint32_t width, std::uint32_t rows, bool bilevel) {
  if (bilevel || !size_is_final(s)) return {};
  const CellGrid grid = cell_grid(s);
  if (grid.cell_width < 1 || grid.cell_height < 1 || grid.repeat_h < 1 || grid.repeat_v < 1) return {};
  const std::int64_t samples = CellGrid::printed_samples(width);
  const HalftonedSize out = grid.size(samples, rows);
  if (!dot_row_fits(out.row_bytes)) return kHalftoneRowTooLong;
  // The white dot lies in row u of the cell: it is drawn only when the cell has that row.
  if (!s.white_light_grey || grid.cell_width > grid.cell_height) return {};
  // Every cell of table 2 then has a dot, and every second cell of every second row of
  // cells is one. Less than the ink: the cells' own pixels without the gaps, less two
  // cells of margin (gaps included, each repeated) on every side and a byte for the left
  // margin's rounding.
  CellGrid cells = grid;
  cells.gaps = false;
  const HalftonedSize printed = cells.size(samples, rows);
  const std::int64_t ink_width = printed.width - 4 * (grid.cell_width + 1) * std::int64_t{grid.repeat_h} - 8;
  const std::int64_t ink_rows = printed.rows - 4 * (grid.cell_height + 1) * std::int64_t{grid.repeat_v};
  if (needs_more_than_26_fonts(ink_width, ink_rows, largest_char_cell(s))) return kTooManyFonts;
  return {};
}

InkSoFar::InkSoFar(const Settings& s, const PictureInfo& picture, bool watch)
    : watching_(watch && size_is_final(s)),
      cell_(largest_char_cell(s)),
      white_byte_(picture.white_byte),
      white_bit_(picture.white_bit) {}

RowInk ink_of_row(const std::uint8_t* row, std::size_t length, std::uint8_t white_byte, std::uint8_t white_bit) {
  RowInk ink;
  // Paper a word at a time from either end, then the bytes of the word that is not.
  const std::uint64_t white_word = 0x0101010101010101ull * white_byte;
  auto paper_word = [row, white_word](std::size_t at) {
    std::uint64_t word;
    std::memcpy(&word, row + at, 8);
    return word == white_word;
  };
  std::size_t first = 0;
  while (first + 8 <= length && paper_word(first)) first += 8;
  while (first < length && row[first] == white_byte) ++first;
  if (first == length) return ink;
  std::size_t end = length;
  while (end - first >= 8 && paper_word(end - 8)) end -= 8;
  std::size_t last = end - 1;
  while (row[last] == white_byte) --last;
  int t = 0;
  while (t < 8 && ((row[last] >> t) & 1) == white_bit) ++t;
  ink.any = true;
  ink.first_byte = static_cast<std::int64_t>(first);
  ink.end_pixel = 8 * static_cast<std::int64_t>(last) + 8 - t;
  return ink;
}

bool InkSoFar::add_row(const std::uint8_t* row, std::size_t length) {
  const std::int64_t y = row_++;
  if (!watching_) return false;
  const RowInk ink = ink_of_row(row, length, white_byte_, white_bit_);
  if (!ink.any) return false;
  box_.add(ink, y);
  return needs_more_than_26_fonts(box_.width(), box_.rows(), cell_);
}

}  // namespace kalmosa
