// The conversion driver: the main sequence from the picture file to the final message.
#pragma once

#include <string>
#include <vector>

#include "driver/conversion.hpp"

namespace kalmosa {

using Reader = void (*)(Conversion&);

// The reader chosen by the extension (the text after the last "."), compared exactly for
// the old formats and in any letter case for PNG, JPEG and netpbm; nullptr for a pure bitmap.
Reader reader_for_path(const std::string& path);

// Cuts a name to its stem: drive, directories ("\" and "/" alike) and extension removed,
// at most 7 characters.
void strip_path_and_extension(std::string& name);

// Derives tex_name and font_name; refuses a name with digits.
void derive_names(Conversion& run);

// The largest character cell the resolutions allow.
void compute_max_char_size(Conversion& run);

// Settles width, row_bytes and rows of the raster source and refuses what does not fit.
void settle_geometry(Conversion& run);

// The whole run. Returns normally at its end; every other end is a ProgramEnd.
void convert_picture(Conversion& run, const std::vector<std::string>& parameters);

// convert_picture with the ends of the run turned into the exit status.
int run_kalmosa(Conversion& run, const std::vector<std::string>& parameters);

}  // namespace kalmosa
