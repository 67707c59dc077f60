// Division of the black-and-white picture into fonts and characters: the ink box, the grid
// of character cells, and the cell sizes of every font's characters.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "fonts/font_work.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "fonts/fonts.hpp"

namespace kalmosa {

namespace {

// A row read in place (or an ILBM or IMG row kept as its file held it) ends in whatever
// pad bits the file holds; past the width they are paper, or they would stand as a bar of
// ink along the right edge.
void whiten_beyond_width(std::uint8_t* row, std::int32_t row_bytes, std::int32_t width, const PictureInfo& p) {
  if (width <= 0 || std::int64_t{width} >= std::int64_t{row_bytes} * 8) return;
  std::int32_t byte = width / 8;
  if (const int used = width % 8; used != 0) {
    const auto pad = static_cast<std::uint8_t>(0xFF >> used);
    row[byte] = static_cast<std::uint8_t>(p.white_bit != 0 ? row[byte] | pad : row[byte] & ~pad);
    ++byte;
  }
  for (; byte < row_bytes; ++byte) row[byte] = p.white_byte;
}

// The way out of the refusal: the picture's size on paper and a width in millimetres (a
// height when only -n was given) at which it fits in 26 fonts, a multiple of 10 where one
// does. The scaled picture is taken 2 % larger than the size asked for, for the rounding
// of the scaling and the halftone cells.
std::string size_that_fits_hint(const RunState& run, const CharacterGrid& g) {
  const Settings& s = run.settings;
  const double width_mm = run.picture.width * kMillimetresPerInch / s.h_resolution;
  const double height_mm = run.picture.rows * kMillimetresPerInch / s.v_resolution;
  const bool by_height = s.paper_height_mm != 0 && s.paper_width_mm == 0;
  const double now = by_height ? height_mm : width_mm;
  // -m takes at most 200 mm, -n 280.
  const double largest = std::min(now, by_height ? 280.0 : 200.0);
  std::int64_t fits = 1;
  for (std::int64_t mm = static_cast<std::int64_t>(largest); mm > 1; --mm) {
    const double scale = 1.02 * static_cast<double>(mm) / now;
    if ((mm >= 10 && mm % 10 != 0) || scale >= 1) continue;
    // A part of a cell takes a whole one, as a part of a pixel does.
    const auto scaled = [scale](std::int64_t n) { return static_cast<std::int64_t>(std::ceil(n * scale)); };
    if (count_fonts(scaled(g.ink_width), scaled(g.ink_rows), {run.max_char_width, run.max_char_height}).font_count <=
        kMaxFonts) {
      fits = mm;
      break;
    }
  }
  const long h = std::lround(s.h_resolution);
  const long v = std::lround(s.v_resolution);
  const std::string dpi = h == v ? std::to_string(h) : std::to_string(h) + " x " + std::to_string(v);
  return "kalmosa: hint: at " + dpi + " dpi the picture would be " + std::to_string(std::lround(width_mm)) + " x " +
         std::to_string(std::lround(height_mm)) + " mm; give its " + (by_height ? "height" : "width") +
         " on paper, such as -" + (by_height ? "n" : "m") + std::to_string(fits);
}

}  // namespace

void find_ink_bounds(RunState& run, FontWork& fw) {
  const PictureInfo& p = run.picture;
  CharacterGrid& g = fw.grid;
  const std::uint8_t white = p.white_byte;
  const std::int32_t row_bytes = std::min<std::int32_t>(p.row_bytes, kRowBufferBytes);
  const std::int32_t rows = row_bytes > 0 ? p.rows : 0;
  const std::int32_t width = p.pixels_before_pad > 0 ? std::min(p.width, p.pixels_before_pad) : p.width;

  InkBox box;
  seek_file(run, run.input, p.data_offset);
  std::uint8_t* row = run.input_buffer.data();
  for (std::int32_t i = 0; i < rows; ++i) {
    read_exact(run, run.input, row, static_cast<std::size_t>(row_bytes));
    whiten_beyond_width(row, row_bytes, width, p);
    const RowInk ink = ink_of_row(row, static_cast<std::size_t>(row_bytes), white, p.white_bit);
    if (ink.any) box.add(ink, i);
  }

  g.ink_width = static_cast<std::int32_t>(box.width());
  g.row_skip = p.row_bytes - (g.ink_width + 7) / 8;
  g.ink_rows = static_cast<std::int32_t>(box.rows());
  // The white rows above the first with ink are dropped; without ink nothing is.
  const std::int64_t dropped_rows = box.first_row() < 0 ? rows : box.first_row();
  g.start_offset = p.data_offset + dropped_rows * row_bytes + box.left_margin();
}

void divide_into_cells(RunState& run, FontWork& fw) {
  CharacterGrid& g = fw.grid;
  // Without ink there is nothing TeX could load; refuse before any file is written.
  if (g.ink_rows <= 0 || g.ink_width <= 0) refuse(run, "kalmosa: No black pixels in the picture, nothing to generate");

  const std::int64_t cw = run.max_char_width;
  const std::int64_t ch = run.max_char_height;
  const FontCount n = count_fonts(g.ink_width, g.ink_rows, {run.max_char_width, run.max_char_height});
  if (n.font_count > kMaxFonts) refuse_with_hint(run, size_that_fits_hint(run, g), kTooManyFonts);

  g.columns = static_cast<std::int32_t>(n.columns);
  g.grid_rows = static_cast<std::int32_t>(n.grid_rows);
  g.char_count = static_cast<std::int32_t>(n.char_count);
  g.chars_per_font = static_cast<std::int32_t>(n.per_font);
  g.font_count = static_cast<std::int32_t>(n.font_count);

  int font = 0;
  int k = 0;
  for (std::int64_t rows_left = g.ink_rows; rows_left > 0; rows_left -= ch) {
    for (std::int64_t columns_left = g.ink_width; columns_left > 0; columns_left -= cw) {
      const int code = static_cast<unsigned char>(kCharacterCodes[k]);
      fw.layout.width(font, code) = static_cast<std::uint16_t>(std::min(columns_left, cw));
      fw.layout.height(font, code) = static_cast<std::uint16_t>(std::min(rows_left, ch));
      if (++k == g.chars_per_font) {
        ++font;
        k = 0;
      }
    }
  }
}

}  // namespace kalmosa
