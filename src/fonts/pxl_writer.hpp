// The PXL font file of one font: the id word, the rasters as they lie in the
// raster_buffer, the directory of 128 entries and the postamble. open_pxl_file and
// finish_pxl_file are declared with the other font writers (fonts.hpp).
#pragma once

#include <cstdint>

namespace kalmosa {

struct RunState;
struct FontWork;

// Appenders to the raster_buffer, big-endian. The buffer grows when a full font leaves no
// room for the directory, so the file is always written whole.
void put_raster_half(RunState& run, FontWork& fw, std::uint32_t value);
void put_raster_word(RunState& run, FontWork& fw, std::uint32_t value);

}  // namespace kalmosa
