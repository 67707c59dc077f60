// Scaling to a size on paper (not built yet).
#include "driver/messages.hpp"
#include "processing/processing.hpp"

namespace kalmosa {

void scale_picture(Conversion& run) { refuse(run, "Scaling with -m and -n is not supported yet"); }

}  // namespace kalmosa
