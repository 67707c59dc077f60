#include "processing/halftone_method.hpp"

#include "processing/clustered_cells.hpp"

namespace kalmosa {

std::unique_ptr<HalftoneMethod> make_halftone_method(const Settings&) { return make_clustered_cells(); }

CellSize printed_cell_size(const Settings& settings, const PictureInfo& picture) {
  if (!picture.grey) return {1, 1};
  return {settings.grey_rect_width, settings.grey_rect_height};
}

}  // namespace kalmosa
