// Pictures known by their content: the first bytes of every format the program reads that
// has a signature (GEM IMG and CUT have none), with the format's name and usual extension.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kalmosa {

struct PictureSignature {
  const char* format;     // as the hints name it: "PNG", "netpbm"
  const char* extension;  // the usual one, in lower case: "png", "pgm"
};

// The longest start of a file that picture_signature() looks at.
inline constexpr std::size_t kSignatureBytes = 18;

// The format whose signature `bytes` (the first `count` bytes of a file) start with; a
// format of "" when none.
PictureSignature picture_signature(const std::uint8_t* bytes, std::size_t count);

}  // namespace kalmosa
