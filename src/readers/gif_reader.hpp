// The GIF reader's general loop alone, without the fast loop that takes the plain codes:
// for tests that hold the two against each other.
#pragma once

#include "readers/decoders.hpp"

namespace kalmosa {

PictureProblem decode_gif_general_only(ByteSource& source, PictureTarget& target);

}  // namespace kalmosa
