// The conversion driver: the main sequence from the picture file to the final message.
#pragma once

#include <string>
#include <vector>

#include "fonts/font_work.hpp"
#include "run/run.hpp"
#include "screen/preview.hpp"

namespace kalmosa {

// Derives tex_name and font_name; refuses a name with digits.
void derive_names(RunState& run);

// The largest character cell the resolutions allow.
void compute_max_char_size(RunState& run);

// Settles width, row_bytes and rows of the raster source and refuses what does not fit.
void settle_geometry(RunState& run);

// Stretches a work file made for a screen with tall pixels, unless -en.
void stretch_tall_pixels(RunState& run);

// The picture description started from the settings, the picture opened and read by the
// reader its extension chooses (a picture made for tall pixels stretched), or noted as a pure
// bitmap. Tests call it to get a picture as the driver's later steps see it.
void describe_picture(RunState& run);

// Names, the largest character cell with its messages, and the geometry.
void settle_cells(RunState& run);

// The font division and every output file, from the black-and-white raster source.
void write_fonts(RunState& run, FontWork& fw, Display& display);

// The whole run, showing it on `preview`. Returns normally at its end; every other end is a
// ProgramEnd.
void convert_picture(RunState& run, Preview& preview, const std::vector<std::string>& parameters);

// convert_picture with the ends of the run turned into the exit status.
int run_kalmosa(RunState& run, const std::vector<std::string>& parameters);

}  // namespace kalmosa
