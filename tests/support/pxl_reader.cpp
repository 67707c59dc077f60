/*
 * Decodes a PXL font held in memory into directory entries with drawn rows, checking each
 * structural rule before relying on it. The reading starts from the end of the buffer: the closing
 * words lead to the directory, and its entries lead to the rasters. Words are fetched through a
 * bounds-checked helper, while raster bytes are read directly after one range check per character.
 * The first departure ends the reading with an exception, so no partly read font is returned.
 */
#include "support/pxl_reader.hpp"

#include <stdexcept>

#include "support/test_support.hpp"

namespace kalmosa::testing {

namespace {

[[noreturn]] void fault(std::size_t offset, const std::string& what) {
  throw std::runtime_error("PXL file, offset " + std::to_string(offset) + ": " + what);
}

// The first comparison keeps the subtraction from wrapping when the offset lies past the end. The
// most significant byte comes first: 00 00 03 E9 gives 1001.
std::uint32_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < 4) fault(offset, "file ends early");
  return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
         (std::uint32_t{bytes[offset + 2]} << 8) | bytes[offset + 3];
}

}  // namespace

PxlFont read_pxl(const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kDirectoryBytes = 128 * 16;
  constexpr std::size_t kPostambleBytes = 5 * 4;
  PxlFont font;
  font.file_size = bytes.size();
  if (bytes.size() % 4 != 0) fault(bytes.size(), "length is not a multiple of 4");
  // The minimum is 4 + 2048 + 20 = 2072 bytes, which also keeps the subtractions from the size
  // below from wrapping.
  if (bytes.size() < 4 + kDirectoryBytes + kPostambleBytes) fault(0, "too short for a directory");
  if (word_at(bytes, 0) != 1001) fault(0, "first word is not 1001");
  if (word_at(bytes, bytes.size() - 4) != 1001) fault(bytes.size() - 4, "last word is not 1001");
  font.directory_pointer = word_at(bytes, bytes.size() - 8);
  const std::size_t directory = std::size_t{font.directory_pointer} * 4;
  if (directory + kDirectoryBytes + kPostambleBytes != bytes.size())
    fault(bytes.size() - 8, "directory pointer does not point at the directory before the postamble");
  if (directory < 4) fault(bytes.size() - 8, "directory overlaps the first word");
  font.checksum = word_at(bytes, directory + kDirectoryBytes);
  font.magnification = word_at(bytes, directory + kDirectoryBytes + 4);
  font.design_size = static_cast<std::int32_t>(word_at(bytes, directory + kDirectoryBytes + 8));

  for (std::size_t c = 0; c < 128; ++c) {
    const std::size_t at = directory + 16 * c;
    PxlEntry& e = font.entries[c];
    const std::uint32_t size = word_at(bytes, at);
    const std::uint32_t offsets = word_at(bytes, at + 4);
    // Width sits in the upper half and height in the lower: 0x00050007 is 5 by 7.
    e.width = static_cast<std::uint16_t>(size >> 16);
    e.height = static_cast<std::uint16_t>(size);
    e.x_offset = static_cast<std::int16_t>(offsets >> 16);
    e.y_offset = static_cast<std::int16_t>(offsets);
    e.raster_pointer = word_at(bytes, at + 8);
    e.tfm_width = static_cast<std::int32_t>(word_at(bytes, at + 12));
    if (e.width == 0 || e.height == 0) continue;

    // Rows are padded to whole 32-bit words: width 32 takes 4 bytes, width 33 takes 8.
    const std::size_t row_bytes = (std::size_t{e.width} + 31) / 32 * 4;
    const std::size_t start = std::size_t{e.raster_pointer} * 4;
    if (start < 4 || start + row_bytes * e.height > directory)
      fault(at, "raster of code " + std::to_string(c) + " lies outside the raster area");
    for (std::size_t y = 0; y < e.height; ++y) {
      const std::uint8_t* row = bytes.data() + start + y * row_bytes;
      std::string pixels(e.width, '.');
      // Padding bits are visited too, so that a black one is reported. The top bit is leftmost: x
      // = 10 reads bit 5 of byte 1.
      for (std::size_t x = 0; x < row_bytes * 8; ++x) {
        const bool black = (row[x / 8] >> (7 - x % 8)) & 1;
        if (x < e.width && black) pixels[x] = '*';
        if (x >= e.width && black) fault(start + y * row_bytes + x / 8, "bit beyond the width is set");
      }
      e.rows.push_back(pixels);
    }
  }
  return font;
}

PxlFont read_pxl_file(const std::string& path) { return read_pxl(read_file(path)); }

}  // namespace kalmosa::testing
