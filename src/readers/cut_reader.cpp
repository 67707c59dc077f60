// The CUT reader (not built yet).
#include "driver/messages.hpp"
#include "readers/readers.hpp"

namespace kalmosa {

void read_cut_picture(Conversion& run) { refuse(run, "CUT pictures are not supported yet"); }

}  // namespace kalmosa
