// The carried error method of halftoning (-ky): the cells, tables and cell grid of the
// clustered method, but each printed cell takes the dots its wanted level and the rounding
// error carried to it ask for, and passes what is left on to the cells not done yet.
#pragma once

#include <memory>

#include "processing/halftone_method.hpp"

namespace kalmosa {

std::unique_ptr<HalftoneMethod> make_carried_error_cells();

}  // namespace kalmosa
