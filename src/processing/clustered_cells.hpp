// The clustered cells method of halftoning: the few-greys remap, the smoothing of -d, one
// level per sample, and the cell rows drawn from the four pattern tables in turn.
#pragma once

#include <memory>

#include "processing/halftone_method.hpp"

namespace kalmosa {

std::unique_ptr<HalftoneMethod> make_clustered_cells();

}  // namespace kalmosa
