#include "readers/row_packing.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kalmosa {

RowPacker::RowPacker(int bits) : bits_(bits) {
  for (int v = 0; v < 256; ++v) aligned_[v] = static_cast<std::uint8_t>(v << (8 - bits));
}

void RowPacker::pack(const std::uint8_t* samples, std::size_t count, std::size_t total, std::uint8_t fill,
                     std::uint8_t* row, std::size_t row_bytes) const {
  const std::size_t bits = static_cast<std::size_t>(bits_);
  const std::uint8_t filled = aligned_[fill];
  std::fill_n(row, row_bytes, std::uint8_t{0});
  std::size_t position = 0;
  std::size_t i = 0;
  if (bits == 1) {
    // The low bit of each of 8 samples (first sample in the lowest byte of the word) moved
    // to the top byte, first sample at its top: the products do not overlap or carry.
    for (; i + 8 <= count; i += 8, position += 8) {
      std::uint64_t word;
      std::memcpy(&word, samples + i, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      word &= 0x0101010101010101ull;
      row[position / 8] = static_cast<std::uint8_t>((word * 0x8040201008040201ull) >> 56);
    }
  } else if (8 % bits == 0) {
    // 2, 4 or 8 bits: whole bytes of samples at once, no sample across two bytes.
    const std::size_t per_byte = 8 / bits;
    for (; i + per_byte <= count; i += per_byte, position += 8) {
      unsigned byte = 0;
      for (std::size_t k = 0; k < per_byte; ++k) byte |= aligned_[samples[i + k]] >> (k * bits);
      row[position / 8] = static_cast<std::uint8_t>(byte);
    }
  }
  if (8 % bits == 0 && i == count) {
    // The filling samples, whole bytes at once.
    const std::size_t per_byte = 8 / bits;
    unsigned fill_byte = 0;
    for (std::size_t k = 0; k < per_byte; ++k) fill_byte |= filled >> (k * bits);
    for (; i + per_byte <= total; i += per_byte, position += 8)
      row[position / 8] = static_cast<std::uint8_t>(fill_byte);
  }
  for (; i < total; ++i, position += bits) {
    const std::uint8_t v = i < count ? aligned_[samples[i]] : filled;
    const std::size_t byte = position / 8;
    const std::size_t off = position % 8;
    if (off == 0) {
      row[byte] = v;
    } else {
      row[byte] = static_cast<std::uint8_t>(row[byte] | (v >> off));
      if (off + bits > 8 && byte + 1 < row_bytes) row[byte + 1] = static_cast<std::uint8_t>(v << (8 - off));
    }
  }
}

ByteTable nibble_greys(const std::uint8_t* grey16) {
  ByteTable table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<std::uint8_t>(grey16[b & 15] + 16 * grey16[b >> 4]);
  return table;
}

}  // namespace kalmosa
