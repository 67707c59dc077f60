// libFuzzer target of the netpbm reader: any bytes as a .pnm picture through a whole run.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kalmosa::fuzzing::convert_bytes(data, size, "f.pnm", {});
}
