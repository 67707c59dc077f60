// The IMG reader (not built yet).
#include "driver/messages.hpp"
#include "readers/readers.hpp"

namespace kalmosa {

void read_img_picture(Conversion& run) { refuse(run, "IMG pictures are not supported yet"); }

}  // namespace kalmosa
