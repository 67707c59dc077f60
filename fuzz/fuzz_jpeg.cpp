// libFuzzer target of the JPEG reader: any bytes decoded in memory, and converted as a .jpg
// picture through a whole run when the reader reads a picture in them.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kalmosa::fuzzing::decode_then_convert(data, size, kalmosa::decode_jpeg, "f.jpg");
}
