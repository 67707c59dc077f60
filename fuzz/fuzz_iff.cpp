// Fuzz target: any bytes as an IFF/ILBM picture, through a whole conversion.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kalmosa::fuzzing::convert_bytes(data, size, "f.lbm", {});
}
