// The refusal of a headerless raster without a usable row length, with its hint.
#pragma once

#include "run/stops.hpp"

namespace kalmosa {

// "Width not correct!" for a headerless raster; a picture whose extension no reader knows
// in any letter case, given without -l, gets a hint with the formats that are read.
[[noreturn]] void refuse_width_not_correct(RunState& run);

}  // namespace kalmosa
