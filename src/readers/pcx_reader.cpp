// The PCX reader (not built yet).
#include "driver/messages.hpp"
#include "readers/readers.hpp"

namespace kalmosa {

void read_pcx_picture(Conversion& run) { refuse(run, "PCX pictures are not supported yet"); }

}  // namespace kalmosa
