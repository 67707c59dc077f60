// Fuzz target of the font writers on black-and-white pure bitmaps: byte 0 chooses the row
// length (1 to 64 bytes) and the inversion, byte 1 the resolutions; the rest, cut to whole
// rows, is the picture. Every run ends in one of the program's own stops, with the TFM, PK
// and macro files of whatever the picture divides into.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const char* const kResolutions[][2] = {
      {"-h300", "-v300"}, {"-h16", "-v16"},   {"-h2000", "-v100"}, {"-h100", "-v2000"},
      {"-h72", "-v150"},  {"-h600", "-v600"}, {"-h1500", "-v1500"}, {"-h17", "-v2"},
  };
  const int row_bytes = 1 + data[0] % 64;
  const bool inverted = (data[0] & 0x40) != 0;
  const auto& resolution = kResolutions[data[1] % 8];
  const std::size_t raster = (size - 2) / row_bytes * row_bytes;
  if (raster == 0) return 0;
  std::vector<std::string> parameters{"-l" + std::to_string(row_bytes), resolution[0], resolution[1], "-fpict"};
  if (inverted) parameters.push_back("-iy");
  return kalmosa::fuzzing::convert_bytes(data + 2, raster, "pict.raw", parameters);
}
