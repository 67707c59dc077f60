// The layout every headerless raster of a run shares: rows no longer than the row buffers of
// the stages that read them, and 1-bit rows whose bits past the picture are white.
#pragma once

#include <cstdint>
#include <string>

#include "run/row_buffer.hpp"

namespace kalmosa {

// The refusal of a row longer than the row buffers.
inline std::string row_too_long_refusal() {
  return "File not processable, width > " + std::to_string(kRowBufferBytes) + " bytes";
}

// Sets the bits beyond a 1-bit row of `width` pixels in its last byte to white_bit.
inline void set_pad_bits(std::uint8_t& last_byte, std::int64_t width, std::uint8_t white_bit) {
  const int used = static_cast<int>(width % 8);
  if (used == 0) return;
  const auto mask = static_cast<std::uint8_t>((1u << (8 - used)) - 1);
  last_byte = static_cast<std::uint8_t>(last_byte & ~mask);
  if (white_bit != 0) last_byte = static_cast<std::uint8_t>(last_byte | mask);
}

}  // namespace kalmosa
