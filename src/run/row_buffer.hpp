// The row buffers every stage reads picture rows into: a row longer than 3000 bytes is
// refused, or reduced on reading by the readers that can.
#pragma once

#include <array>
#include <cstdint>

namespace kalmosa {

inline constexpr int kRowBufferBytes = 3000;

using RowBuffer = std::array<std::uint8_t, kRowBufferBytes>;

}  // namespace kalmosa
