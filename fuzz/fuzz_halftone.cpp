// Grey pure bitmaps through halftoning and the font writers: the first bytes choose the
// sample depth, row length, cell, gaps, repetition, smoothing, inversion, white dot,
// carried error, reduction and gradation; the rest is the picture.
#include <string>
#include <vector>

#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  const std::uint8_t flags = data[4];
  std::vector<std::string> parameters = {
      "-gy",
      "-x" + std::to_string(1 + data[0] % 8),
      "-l" + std::to_string(1 + data[1] % 48),
      "-u" + std::to_string(data[2] % 9),
      "-c" + std::to_string(data[3] % 9),
      std::string("-s") + ((flags & 1) ? "y" : "n"),
      std::string("-r") + ((flags & 2) ? "y" : "n"),
      std::string("-d") + ((flags & 4) ? "y" : "n"),
      std::string("-i") + ((flags & 8) ? "y" : "n"),
      std::string("-w") + ((flags & 16) ? "y" : "n"),
      std::string("-k") + ((flags & 32) ? "y" : "n"),
      "-b" + std::to_string(data[5]),
      "-t" + std::to_string(data[6] % 100),
      "-z" + std::to_string(data[7] % 100),
  };
  return kalmosa::fuzzing::convert_bytes(data + 8, size - 8, "pic.raw", parameters);
}
