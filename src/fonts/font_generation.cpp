// The font generation loop (not built yet).
#include "driver/conversion.hpp"
#include "fonts/fonts.hpp"

namespace kalmosa {

void generate_fonts(Conversion&) {}

}  // namespace kalmosa
