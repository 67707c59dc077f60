// Numbers as files hold them: big-endian for TFM, PK, PXL, IFF and GEM IMG, little-endian
// for GIF, PCX, BMP and CUT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalmosa {

// Puts the low `bytes` bytes of `value` at `at`, most significant first, growing the buffer
// when they do not fit; returns the position after them.
inline std::size_t put_big_endian(std::vector<std::uint8_t>& buffer, std::size_t at, std::uint32_t value,
                                  int bytes) {
  if (at + static_cast<std::size_t>(bytes) > buffer.size()) buffer.resize(at + static_cast<std::size_t>(bytes) + 4096);
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) buffer[at++] = static_cast<std::uint8_t>(value >> shift);
  return at;
}

inline std::uint32_t big_endian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

inline std::uint32_t little_endian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
  return value;
}

}  // namespace kalmosa
