// The transparent pixels of a picture with alpha: paper that no halftone dot may touch,
// not even the white dot. One bit a pixel of the work raster, kept in memory beside it
// (at most a bit for each of 3000 pixels of 65535 rows); empty for every picture without
// a transparent pixel, so those are halftoned exactly as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalmosa {

struct PaperMask {
  std::int32_t width = 0;  // pixels of a row, as the work raster's
  std::int32_t rows = 0;
  std::size_t row_bytes = 0;
  // Row after row; pixel x of a row is the bit 0x80 >> (x % 8) of its byte x / 8, 1 = paper.
  std::vector<std::uint8_t> bits;

  bool empty() const { return bits.empty(); }
  bool at(std::int32_t x, std::int32_t y) const {
    return (bits[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x >> 3)] & (0x80u >> (x & 7))) != 0;
  }
  void clear() { *this = PaperMask{}; }

  // The mask of the picture scaled to `width` × `height`. A scaled pixel mixes its
  // neighbours, so it is paper only where the source pixels it comes from and those beside
  // them all are: a transparent area keeps its inside, its edge is laid over white.
  PaperMask scaled(std::int32_t width, std::int32_t height) const;

  // One flag a pixel (1 = paper) for the first `count` pixels of row `y` into `flags`;
  // false when none of them is paper. Pixels beyond the mask are not.
  bool row_flags(std::int32_t y, std::int32_t count, std::uint8_t* flags) const {
    bool any = false;
    const bool inside = y >= 0 && y < rows;
    const std::uint8_t* row = inside ? bits.data() + static_cast<std::size_t>(y) * row_bytes : nullptr;
    for (std::int32_t x = 0; x < count; ++x) {
      const bool paper = inside && x < width && (row[x >> 3] & (0x80u >> (x & 7))) != 0;
      flags[x] = paper;
      any = any || paper;
    }
    return any;
  }
};

}  // namespace kalmosa
