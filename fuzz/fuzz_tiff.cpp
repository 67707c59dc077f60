// Fuzz target of the TIFF reader: the input is a .tif picture converted in-process.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kalmosa::fuzzing::convert_bytes(data, size, "fuzz.tif", {});
}
