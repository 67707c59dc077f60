// The ink box and character grid of the black-and-white picture, and the per-font,
// per-code tables that the font writers share.
#pragma once

#include <cstdint>
#include <vector>

#include "fonts/fix_word.hpp"
#include "run/picture_limits.hpp"

namespace kalmosa {

inline constexpr int kCodesPerFont = 129;  // codes 0 to 128
// The character codes of a font, in the order its characters are assigned.
inline constexpr char kCharacterCodes[kMaxCharsPerFont + 1] =
    "!()+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct CharacterGrid {
  std::int64_t start_offset = 0;  // file position of the first byte of the ink box
  std::int32_t ink_width = 0;     // pixels, from the left-margin byte to the rightmost black pixel
  std::int32_t ink_rows = 0;
  std::int32_t row_skip = 0;      // row_bytes - (ink_width + 7) div 8
  std::int32_t columns = 0;
  std::int32_t grid_rows = 0;
  std::int32_t char_count = 0;
  std::int32_t chars_per_font = 0;
  std::int32_t font_count = 0;
  // The whole black-and-white picture (its frame, paper margins included) and where the
  // ink box sits in it, in pixels from its top left corner.
  std::int32_t frame_width = 0;
  std::int32_t frame_rows = 0;
  std::int32_t ink_left = 0;
  std::int32_t ink_top = 0;
};

// One table entry per font f (0..25) and code c (0..128), index f * 129 + c.
struct FontLayout {
  std::vector<std::uint16_t> cell_width;
  std::vector<std::uint16_t> cell_height;
  std::vector<std::uint16_t> blank_top_rows;
  std::vector<FixWord> tfm_width;
  std::vector<FixWord> tfm_height;
  FixWord design_size[kMaxFonts] = {};

  FontLayout()
      : cell_width(kMaxFonts * kCodesPerFont),
        cell_height(kMaxFonts * kCodesPerFont),
        blank_top_rows(kMaxFonts * kCodesPerFont),
        tfm_width(kMaxFonts * kCodesPerFont),
        tfm_height(kMaxFonts * kCodesPerFont) {}

  static constexpr int index(int font, int code) { return font * kCodesPerFont + code; }
  std::uint16_t& width(int font, int code) { return cell_width[index(font, code)]; }
  std::uint16_t& height(int font, int code) { return cell_height[index(font, code)]; }
  std::uint16_t& blank_top(int font, int code) { return blank_top_rows[index(font, code)]; }

  void clear();
};

// Where the rasters of the characters of the font being generated lie in the raster_buffer.
struct RasterPositions {
  std::uint32_t raster_offset[kCodesPerFont] = {};   // 0: the font has no such character
  std::uint32_t raster_pointer[kCodesPerFont] = {};  // raster_offset / 4
  std::uint32_t write_position = 4;                  // positions 0..3 hold the PXL id or stay free

  void clear();
};

}  // namespace kalmosa
