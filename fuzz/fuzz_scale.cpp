// Fuzz target of scaling: the first four bytes choose the options, the rest is a pure
// bitmap. Byte 0: -m in mm (0..63) and -g; byte 1: -n in mm (0..63) and -s; byte 2: the
// row length -l (1..64) and -r; byte 3: -x (1..8), -u (1..8) and -i.
#include <string>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  auto yes_no = [](bool yes) { return std::string(yes ? "y" : "n"); };
  std::vector<std::string> parameters = {
      "-m" + std::to_string(data[0] & 63),
      "-g" + yes_no((data[0] & 64) != 0),
      "-n" + std::to_string(data[1] & 63),
      "-s" + yes_no((data[1] & 64) != 0),
      "-l" + std::to_string((data[2] & 63) + 1),
      "-r" + yes_no((data[2] & 64) != 0),
      "-x" + std::to_string((data[3] & 7) + 1),
      "-u" + std::to_string(((data[3] >> 3) & 7) + 1),
      "-i" + yes_no((data[3] & 64) != 0),
  };
  return kalmosa::fuzzing::convert_bytes(data + 4, size - 4, "fuzz", parameters);
}
