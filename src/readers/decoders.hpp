// The PNG, JPEG and netpbm decoders, apart from any conversion: each reads a picture from
// a byte source, tells its target the picture's size and feeds it the grey rows. They return
// an empty text when the picture was read whole, else the problem with the file.
#pragma once

#include <cstdint>
#include <string>

#include "readers/picture_target.hpp"

namespace kalmosa {

std::string decode_png(ByteSource& source, PictureTarget& target);
std::string decode_jpeg(ByteSource& source, PictureTarget& target);
std::string decode_pnm(ByteSource& source, PictureTarget& target);

}  // namespace kalmosa
