// The description of the raster that the next stage reads: the picture file, a work file
// made by a reader, or the halftoned font temporary file.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace kalmosa {

struct PictureInfo {
  std::int64_t data_offset = 0;        // first row in the raster source; 0 for headerless rasters
  std::int32_t width = 0;              // pixels
  std::int32_t row_bytes = 0;          // bytes of one row as the next stage reads it
  std::int32_t rows = 0;               // counted in 32 bits so that tall halftoned pictures never wrap
  std::int32_t line_length = 0;        // bytes of one stored row of a headerless raster
  std::int16_t bits_per_sample = 0;    // 1 to 8
  bool grey = false;                   // samples are grey levels and need halftoning
  std::int16_t max_grey = 0;           // 15 whenever grey is set
  bool invert = false;                 // the picture's bits are read inverted
  std::uint8_t white_byte = 0xFF;      // a byte of eight white pixels
  std::uint8_t white_bit = 1;          // one white pixel
  // Pixels of a 1-bit work-file row that keeps its file's pad bits after them; 0 when
  // every bit up to `width` is a pixel.
  std::int32_t pixels_before_pad = 0;
  // Pixels of a 1-bit work-file row before the bits that pad it to whole bytes, where the
  // reader knows them; 0 when every bit up to `width` counts (a pure bitmap's do).
  std::int32_t unpadded_width = 0;
  bool cut_records = false;            // rows are run-length records of a CUT file read in place
  std::int32_t first_record_length = 0;
};

// The pixels of a row that are the picture's own, without the pad bits of a 1-bit work
// raster: a size on paper is asked for these.
inline std::int32_t picture_pixels(const PictureInfo& p) {
  std::int32_t width = p.width;
  for (const std::int32_t own : {p.pixels_before_pad, p.unpadded_width})
    if (own > 0 && own < width) width = own;
  return width;
}

}  // namespace kalmosa
