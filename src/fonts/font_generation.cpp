// The font generation loop: the character cells are read in reading order, their white top
// rows dropped, their rows gathered in the raster_buffer, and every complete font is handed
// to the PK (or PXL) writer.
//
// The picture is read one band of character rows at a time, in one block read, into a
// buffer that holds one band of the ink box; the cells are then cut from that band.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fonts/font_work.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "fonts/fonts.hpp"
#include "fonts/font_writer.hpp"
#include "run/display.hpp"

namespace kalmosa {

namespace {

// Bytes of one raster row of a character `width` pixels wide: whole 32-bit groups.
std::uint32_t raster_row_bytes(std::int32_t width) { return static_cast<std::uint32_t>((width + 31) / 32) * 4; }

// Gathers the character `code` of `font` from its cell, whose first row starts at `cell`
// and whose rows lie `stride` bytes apart, into the raster_buffer.
void gather_character(RunState& run, FontWork& fw, Display& display, int font, int code, const std::uint8_t* cell,
                      std::int32_t stride) {
  const int width = fw.layout.width(font, code);
  const int height = fw.layout.height(font, code);
  const int bytes = (width + 7) / 8;
  const std::uint32_t row_size = raster_row_bytes(width);
  const std::uint8_t white_byte = run.picture.white_byte;
  const std::uint64_t white_word = white_byte * 0x0101010101010101u;
  const bool show = run.settings.show_on_screen;
  const auto last_byte_mask = static_cast<std::uint8_t>(0xFF00 >> (width % 8 == 0 ? 8 : width % 8));
  // The last 1 to 8 bytes of a row: the word that holds them, with the bits past the width
  // and the bytes after them cleared (in the order the bytes are stored).
  const int whole = bytes > 0 ? (bytes - 1) / 8 * 8 : 0;
  std::uint64_t tail_mask = 0;
  {
    std::uint8_t mask[8] = {};
    for (int k = 0; whole + k < bytes; ++k) mask[k] = whole + k == bytes - 1 ? last_byte_mask : 0xFF;
    std::memcpy(&tail_mask, mask, 8);
  }
  const bool tail_is_word = static_cast<int>(row_size) - whole == 8;

  display.set_display_mode(true);
  display.clear_graphics_page();
  display.reset_char_offset();
  RowBuffer shown_row;

  std::uint32_t position = fw.raster.write_position;
  bool white = true;
  int blank = 0;
  for (int r = 1; r <= height; ++r) {
    const std::uint8_t* row = cell + static_cast<std::ptrdiff_t>(r - 1) * stride;
    if (show) {
      std::uint8_t* shown = shown_row.data();
      for (int i = 0; i < bytes; ++i) shown[i] = run.picture.invert ? static_cast<std::uint8_t>(~row[i]) : row[i];
      display.show_char_row(shown, bytes, r);
    }
    // The row goes to the buffer at once; a white top row is overwritten by the next one.
    std::uint8_t* out = fw.raster_buffer.data() + position;
    // Paper is all 0s or all 1s, so taking it away is a flip of the bits where it is 1s;
    // eight bytes at a time, the last of them up to the end of the stored row (past the
    // character's width lies paper or the pad bits of a row read in place, and the band
    // has room to read a word there).
    std::uint64_t ink = 0;
    for (int i = 0; i < whole; i += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, row + i, 8);
      eight ^= white_word;
      std::memcpy(out + i, &eight, 8);
      ink |= eight;
    }
    if (bytes > 0) {
      std::uint64_t last;
      std::memcpy(&last, row + whole, 8);
      last = (last ^ white_word) & tail_mask;
      if (tail_is_word)
        std::memcpy(out + whole, &last, 8);
      else
        std::memcpy(out + whole, &last, 4);
      ink |= last;
    }
    if (white && ink == 0) {
      // An all-white character keeps its last row.
      if (++blank == height) {
        --blank;
        white = false;
      }
    } else {
      white = false;
    }
    if (!white) position += row_size;
  }
  fw.layout.blank_top(font, code) = static_cast<std::uint16_t>(blank);
  fw.raster.write_position = position;
}

// Writes the font whose rasters are all in the raster_buffer.
void finish_font(FontWork& fw, FontFileWriter& writer, Display& display, int font) {
  display.set_display_mode(false);
  writer.open(font);
  for (int c = 0; c < 128; ++c)
    if (fw.raster.raster_offset[c] != 0) writer.put_character(font, c);
  writer.finish(font);
}

}  // namespace

void generate_fonts(RunState& run, FontWork& fw, FontFileWriter& writer, Display& display) {
  const CharacterGrid& g = fw.grid;
  const std::int32_t cell_rows = run.max_char_height;
  const std::int32_t ink_bytes = (g.ink_width + 7) / 8;
  const std::int32_t stride = ink_bytes + g.row_skip;

  // The cells of a font fit the buffer by the choice of chars_per_font; the check keeps
  // that true whatever the grid says.
  const std::size_t font_rasters =
      static_cast<std::size_t>(g.chars_per_font) * raster_row_bytes(run.max_char_width) * cell_rows + 4;
  if (fw.raster_buffer.size() < font_rasters) fw.raster_buffer.resize(font_rasters);

  // Eight bytes more than a band, so that the last row of a cell is read a word at a time.
  std::vector<std::uint8_t> band;
  if (g.ink_rows > 0 && ink_bytes > 0)
    band.resize(static_cast<std::size_t>(std::min(g.ink_rows, cell_rows) - 1) * stride + ink_bytes + 8);

  int font = 0;
  int k = 0;
  std::int64_t row_start = g.start_offset;
  for (std::int32_t rows_to_do = g.ink_rows; rows_to_do > 0; rows_to_do -= cell_rows) {
    const std::int32_t band_rows = std::min(rows_to_do, cell_rows);
    const std::size_t band_bytes = static_cast<std::size_t>(band_rows - 1) * stride + ink_bytes;
    seek_file(run, run.input, row_start);
    read_exact(run, run.input, band.data(), band_bytes);
    for (std::int32_t j = 0; j < g.columns; ++j) {
      const int code = static_cast<unsigned char>(kCharacterCodes[k]);
      fw.raster.raster_offset[code] = fw.raster.write_position;
      fw.raster.raster_pointer[code] = fw.raster.write_position / 4;
      gather_character(run, fw, display, font, code, band.data() + j * run.max_char_width / 8, stride);
      if (++k == g.chars_per_font) {
        finish_font(fw, writer, display, font);
        ++font;
        k = 0;
        if (font < g.font_count && !writer.prepare(font))
          fail_file(run, "error occurred when ", "allocating pxlfile ", fw.font_path);
      }
    }
    row_start += static_cast<std::int64_t>(stride) * cell_rows;
  }

  close_file(run, run.input);
  display.set_display_mode(false);
  if (font < g.font_count) finish_font(fw, writer, display, font);
}

}  // namespace kalmosa
