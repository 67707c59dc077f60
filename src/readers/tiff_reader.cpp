// The TIFF reader (not built yet).
#include "driver/messages.hpp"
#include "readers/readers.hpp"

namespace kalmosa {

void read_tiff_picture(Conversion& run) { refuse(run, "TIFF pictures are not supported yet"); }

}  // namespace kalmosa
