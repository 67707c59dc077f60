// libFuzzer target of the CUT reader: any bytes decoded in memory, and converted as a .cut
// picture through a whole run when the reader reads a picture in them; read in place when
// the unused header byte 4 is odd (-en), shrunk otherwise.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> parameters;
  if (size > 4 && (data[4] & 1) != 0) parameters.push_back("-en");
  return kalmosa::fuzzing::decode_then_convert(data, size, kalmosa::decode_cut, "fuzz.cut", parameters);
}
