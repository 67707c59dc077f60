/*
 * Adapts a picture's description to the work raster written from it.
 */
#include "readers/picture_target.hpp"

namespace kalmosa {

// A `bits` of 1 leaves grey as `picture` has it.
PictureEnd work_raster_end(const PictureInfo& picture, std::int32_t row_length, int bits) {
  PictureEnd end;
  end.picture = picture;
  end.picture.line_length = row_length;
  end.picture.data_offset = 0;
  if (bits != 0) {
    end.picture.bits_per_sample = static_cast<std::int16_t>(bits);
    if (bits > 1) end.picture.grey = true;
  }
  // in_place stays false, so the raster made becomes the source.
  return end;
}

}  // namespace kalmosa
