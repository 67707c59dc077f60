// TFM files (not built yet).
#include "driver/conversion.hpp"
#include "fonts/fonts.hpp"

namespace kalmosa {

void write_tfm_file(Conversion&, int) {}

}  // namespace kalmosa
