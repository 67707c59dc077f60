// Fuzz target of the CUT reader: the input is a .cut picture converted in-process, read
// in place when the unused header byte 4 is odd (-en), shrunk otherwise.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parameters;
  if (size > 4 && (data[4] & 1) != 0) parameters.push_back("-en");
  return kalmosa::fuzzing::convert_bytes(data, size, "fuzz.cut", parameters);
}
