// Division of the black-and-white picture into fonts and characters: the ink box, the grid
// of character cells, and the cell sizes of every font's characters.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "fonts/fix_word.hpp"
#include "fonts/font_work.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "fonts/fonts.hpp"
#include "run/paper_size.hpp"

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
  // The whole picture around the ink, as it was before the margins were dropped.
  g.frame_width = width;
  g.frame_rows = rows;
  g.ink_left = static_cast<std::int32_t>(8 * box.left_margin());
  g.ink_top = static_cast<std::int32_t>(dropped_rows);
}

void divide_into_cells(RunState& run, FontWork& fw) {
  CharacterGrid& g = fw.grid;
  // Without ink there is nothing TeX could load; refuse before any file is written.
  if (g.ink_rows <= 0 || g.ink_width <= 0) refuse(run, "kalmosa: No black pixels in the picture, nothing to generate");

  const std::int64_t cw = run.max_char_width;
  const std::int64_t ch = run.max_char_height;
  const FontCount n = count_fonts(g.ink_width, g.ink_rows, {run.max_char_width, run.max_char_height});
  if (n.font_count > kMaxFonts) {
    // A picture that was not halftoned is scaled row by row in the row buffer; a drawing is
    // drawn at any size instead.
    const bool halftoned = !run.font_temp_name.empty();
    refuse_too_many_fonts(run, {run.picture.width, run.picture.rows, g.ink_width, g.ink_rows,
                                !halftoned && !run.drawn_to_size && run.picture.width > kRowBufferBytes});
  }

  // A box beyond TeX's largest dimension cannot be set; nothing is written yet.
  const auto scaled_points = [](double pixels, double dpi) { return pixels / dpi * kTfmScaledPointsPerInch; };
  const Settings& s = run.settings;
  if (scaled_points(g.ink_width, s.h_resolution) > kLargestTexDimension ||
      scaled_points(g.ink_rows, s.v_resolution) > kLargestTexDimension) {
    const auto mm = [](double pixels, double dpi) { return std::to_string(std::lround(pixels / dpi * kMillimetresPerInch)); };
    refuse_with_hint(run,
                     "kalmosa: hint: give its size on paper with -m or -n, or a higher resolution with -h or -v",
                     "kalmosa: The picture would be ", mm(g.ink_width, s.h_resolution), " x ",
                     mm(g.ink_rows, s.v_resolution), " mm, larger than TeX can set (",
                     std::lround(kLargestTexDimension / kTfmScaledPointsPerInch * kMillimetresPerInch),
                     " mm a side)");
  }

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
