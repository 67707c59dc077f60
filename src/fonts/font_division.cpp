// Division of the black-and-white picture into fonts and characters (not built yet).
#include "driver/conversion.hpp"
#include "fonts/fonts.hpp"

namespace kalmosa {

void find_ink_bounds(Conversion&) {}
void divide_into_cells(Conversion&) {}

}  // namespace kalmosa
