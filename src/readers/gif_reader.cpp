// The GIF reader (not built yet).
#include "driver/messages.hpp"
#include "readers/readers.hpp"

namespace kalmosa {

void read_gif_picture(Conversion& run) { refuse(run, "GIF pictures are not supported yet"); }

}  // namespace kalmosa
