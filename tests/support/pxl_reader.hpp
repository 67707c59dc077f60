// A small reader of PXL font files for the tests, written from the PXL format alone:
// the id words, the directory pointer, the 128 directory entries, the postamble, and the
// rasters decoded to bitmaps. Any departure from the format throws std::runtime_error.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kalmosa::testing {

struct PxlEntry {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::int16_t x_offset = 0;
  std::int16_t y_offset = 0;
  std::uint32_t raster_pointer = 0;  // word index from the start of the file
  std::int32_t tfm_width = 0;
  std::vector<std::string> rows;  // '*' black, '.' white; empty for a code without raster
};

struct PxlFont {
  std::size_t file_size = 0;
  std::uint32_t directory_pointer = 0;
  std::uint32_t checksum = 0;
  std::uint32_t magnification = 0;
  std::int32_t design_size = 0;
  std::array<PxlEntry, 128> entries;
};

PxlFont read_pxl(const std::vector<std::uint8_t>& bytes);
PxlFont read_pxl_file(const std::string& path);

}  // namespace kalmosa::testing
