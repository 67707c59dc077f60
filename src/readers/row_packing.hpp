// The packing of work-raster rows: samples of 1 to 8 bits from the top bit of a row's first
// byte on, and the 4-bit greys of 16-colour rows, two to a byte. The bits beyond the
// picture in a 1-bit row follow set_pad_bits (run/work_raster.hpp).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kalmosa {

class RowPacker {
 public:
  explicit RowPacker(int bits);

  // Packs `count` samples (each below 2^bits), then the sample `fill` up to `total`, into
  // the `row_bytes` bytes of `row`; the bits after the last sample are 0. A sample of 3, 5,
  // 6 or 7 bits runs over into the next byte, but never beyond the row.
  void pack(const std::uint8_t* samples, std::size_t count, std::size_t total, std::uint8_t fill, std::uint8_t* row,
            std::size_t row_bytes) const;

 private:
  int bits_;
  std::array<std::uint8_t, 256> aligned_{};  // each sample moved to the top of a byte
};

using ByteTable = std::array<std::uint8_t, 256>;

// For every byte of two 4-bit colour indices, the byte of their 4-bit greys:
// grey(high) * 16 + grey(low).
ByteTable nibble_greys(const std::uint8_t* grey16);

// Each of the n bytes of `in` through `table` into `out` (which may be `in`).
inline void recode_bytes(const ByteTable& table, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = table[in[i]];
}

}  // namespace kalmosa
