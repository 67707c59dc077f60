// Black-and-white test pictures for the font writers: drawn pixel by pixel and stored as
// the headerless 1-bit rasters the converter reads (1 = white, leftmost pixel in bit 7).
#pragma once

#include <cstdint>
#include <vector>

namespace kalmosa::testing {

class Bitmap {
 public:
  Bitmap(int width, int height) : width_(width), height_(height), black_(width * height, false) {}

  int width() const { return width_; }
  int height() const { return height_; }
  int row_bytes() const { return (width_ + 7) / 8; }
  bool black(int x, int y) const { return black_[y * width_ + x]; }
  void set(int x, int y, bool is_black = true) { black_[y * width_ + x] = is_black; }
  void fill(int x0, int y0, int x1, int y1, bool is_black = true) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, is_black);
  }

  // The raster, white = 1 unless `inverted`; the pad bits of the last byte are white.
  std::vector<std::uint8_t> raw(bool inverted = false) const {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(row_bytes()) * height_, 0xFF);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (black(x, y)) bytes[y * row_bytes() + x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
    if (inverted)
      for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(~b);
    return bytes;
  }

 private:
  int width_;
  int height_;
  std::vector<bool> black_;
};

}  // namespace kalmosa::testing
