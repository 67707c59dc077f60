// The PNG, JPEG and netpbm decoders, apart from any conversion: each reads a picture from
// a byte source, tells its target the picture's size and feeds it the rows. They return
// an empty text when the picture was read whole, else the problem with the file.
#pragma once

#include <cstdint>
#include <string>

#include "readers/grey_rows.hpp"

namespace kalmosa {

class PictureTarget {
 public:
  virtual ~PictureTarget() = default;
  // Called once the header has been read; the rows go to the GreyRows returned.
  // `decoder_factor` above 1 says that the decoder has reduced the picture itself, by
  // that factor, to the width and height given.
  virtual GreyRows& begin(std::uint32_t width, std::uint32_t height, bool bilevel, std::uint32_t decoder_factor) = 0;
};

std::string decode_png(ByteSource& source, PictureTarget& target);
std::string decode_jpeg(ByteSource& source, PictureTarget& target);
std::string decode_pnm(ByteSource& source, PictureTarget& target);

}  // namespace kalmosa
