/*
 * Chooses the halftoning method from one setting, and gives scaling the cell size it divides the
 * paper size by.
 */
#include "processing/halftone_method.hpp"

#include "processing/carried_error_cells.hpp"
#include "processing/clustered_cells.hpp"

namespace kalmosa {

std::unique_ptr<HalftoneMethod> make_halftone_method(const Settings& settings) {
  return settings.carry_errors ? make_carried_error_cells() : make_clustered_cells();
}

CellSize printed_cell_size(const Settings& settings, const PictureInfo& picture) {
  if (!picture.grey) return {1, 1};
  // Leaves out repeats and the dot separation, which target_size applies itself.
  return {settings.grey_rect_width, settings.grey_rect_height};
}

}  // namespace kalmosa
