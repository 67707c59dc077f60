// What the size of a picture decides before its rows are decoded: the largest character
// cell, the ink box as the font division finds it and whether it needs more than 26 fonts,
// the refusals a picture of a given size cannot escape whatever its content, and the watch
// on the ink of a black-and-white picture that stops its decoding once too many fonts are
// certain.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "run/cell_grid.hpp"
#include "run/settings.hpp"

namespace kalmosa {

struct PictureInfo;

inline constexpr const char* kTooManyFonts = "more than 26 fonts necessary, try a smaller bitmap";

inline constexpr int kMaxFonts = 26;
inline constexpr int kMaxCharsPerFont = 76;
// The bits of the raster of one font's characters, each row padded to 32 bits.
inline constexpr std::int64_t kFontRasterBits = 515832;
// The largest character cell: half the resolution each way while it has at most
// kMaxCharCellPixels pixels, else kMaxCharCellSide pixels on its longer side (the square root of
// kMaxCharCellPixels, 511, less 31).
inline constexpr std::int64_t kMaxCharCellPixels = 262136;
inline constexpr std::int32_t kMaxCharCellSide = 480;

struct CharCell {
  std::int32_t width = 0;  // a multiple of 8
  std::int32_t height = 0;
};

// The largest character cell the resolutions allow.
CharCell largest_char_cell(const Settings& s);

// How an ink box is cut into characters and fonts.
struct FontCount {
  std::int64_t columns = 0;
  std::int64_t grid_rows = 0;
  std::int64_t char_count = 0;
  std::int64_t per_font = 0;  // characters a font holds
  std::int64_t font_count = 0;
};
FontCount count_fonts(std::int64_t ink_width, std::int64_t ink_rows, CharCell cell);

// Whether an ink box of this size is cut into more cells than 26 fonts hold.
bool needs_more_than_26_fonts(std::int64_t ink_width, std::int64_t ink_rows, CharCell cell);

// The refusal that a picture read as a work raster of `width` × `rows` pixels (black and
// white when `bilevel`, else 8-bit greys) meets whatever its content, or an empty text.
// A grey picture is halftoned: its rows must fit the halftoning's rows, and with the white
// dot every halftone cell of one of the four tables holds a dot, so its ink spans all of
// it but a few cells at the edges.
std::string size_refusal(const Settings& s, std::uint32_t width, std::uint32_t rows, bool bilevel);

// The ink of one row of a black-and-white raster: the first byte that is not all paper
// and the pixel just past the last one of ink. The font division and the watch below
// scan rows with this one step, so that they find the same box.
struct RowInk {
  bool any = false;  // false: the row is all paper
  std::int64_t first_byte = 0;
  std::int64_t end_pixel = 0;
};
RowInk ink_of_row(const std::uint8_t* row, std::size_t length, std::uint8_t white_byte, std::uint8_t white_bit);

// Where the search for the left margin starts: a margin of more bytes is never removed.
inline constexpr std::int64_t kLeftMarginStart = 646;

// The ink box of a black-and-white raster as the font division cuts it into characters:
// the rows from the first to the last with ink; the left margin removed in whole bytes (at
// most kLeftMarginStart), the right one pixel by pixel. The division and the watch below
// measure ink with it.
class InkBox {
 public:
  // Takes row `row` (counted from 0, in any order) whose ink is `ink`.
  void add(const RowInk& ink, std::int64_t row) {
    left_margin_ = std::min(left_margin_, ink.first_byte);
    right_edge_ = std::max(right_edge_, ink.end_pixel);
    if (first_row_ < 0 || row < first_row_) first_row_ = row;
    last_row_ = std::max(last_row_, row);
  }
  std::int64_t left_margin() const { return left_margin_; }  // bytes
  // Pixels from the left margin's byte boundary to the right edge; negative without ink.
  std::int64_t width() const { return right_edge_ - 8 * left_margin_; }
  std::int64_t rows() const { return first_row_ < 0 ? 0 : last_row_ - first_row_ + 1; }
  std::int64_t first_row() const { return first_row_; }  // -1 without ink

 private:
  std::int64_t left_margin_ = kLeftMarginStart;
  std::int64_t right_edge_ = 0;  // pixels
  std::int64_t first_row_ = -1;
  std::int64_t last_row_ = -1;
};

// The ink box of a black-and-white work raster so far, found as the font division finds it.
class InkSoFar {
 public:
  // Watches nothing unless `watch`.
  InkSoFar(const Settings& s, const PictureInfo& picture, bool watch = true);
  // Takes the next row; true once the ink seen needs more than 26 fonts, which no later
  // row can undo.
  bool add_row(const std::uint8_t* row, std::size_t length);

 private:
  bool watching_;
  CharCell cell_;
  std::uint8_t white_byte_;
  std::uint8_t white_bit_;
  std::int64_t row_ = 0;
  InkBox box_;
};

}  // namespace kalmosa
