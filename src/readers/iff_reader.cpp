// The IFF reader (not built yet).
#include "driver/messages.hpp"
#include "readers/readers.hpp"

namespace kalmosa {

void read_iff_picture(Conversion& run) { refuse(run, "IFF pictures are not supported yet"); }

}  // namespace kalmosa
