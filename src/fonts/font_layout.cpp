/*
 * Zeroes the per-font tables and the character positions in place, so the vectors keep their size
 * and index() stays valid.
 */
#include "fonts/font_layout.hpp"

#include <algorithm>

namespace kalmosa {

void FontLayout::clear() {
  std::fill(cell_width.begin(), cell_width.end(), 0);
  std::fill(cell_height.begin(), cell_height.end(), 0);
  std::fill(blank_top_rows.begin(), blank_top_rows.end(), 0);
  std::fill(tfm_width.begin(), tfm_width.end(), 0);
  std::fill(tfm_height.begin(), tfm_height.end(), 0);
  std::fill(std::begin(design_size), std::end(design_size), 0);
}

// Leaves write_position as it is, so the next raster's place must be set elsewhere.
void RasterPositions::clear() {
  std::fill(std::begin(raster_offset), std::end(raster_offset), 0u);
  std::fill(std::begin(raster_pointer), std::end(raster_pointer), 0u);
}

}  // namespace kalmosa
