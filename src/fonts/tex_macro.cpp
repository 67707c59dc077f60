// The TeX macro file (not built yet).
#include "driver/conversion.hpp"
#include "fonts/fonts.hpp"

namespace kalmosa {

void write_tex_macro_file(Conversion&) {}

}  // namespace kalmosa
