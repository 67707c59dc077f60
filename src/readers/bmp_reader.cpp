// The BMP reader (not built yet).
#include "driver/messages.hpp"
#include "readers/readers.hpp"

namespace kalmosa {

void read_bmp_picture(Conversion& run) { refuse(run, "BMP pictures are not supported yet"); }

}  // namespace kalmosa
