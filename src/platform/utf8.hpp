// UTF-8 read one character at a time, for the messages that show or describe a name.
#pragma once

#include <cstddef>
#include <string_view>

namespace kalmosa {

// A character decoded: its code point and its length in bytes, 0 when the bytes are none.
struct Utf8Character {
  char32_t code = 0;
  std::size_t length = 0;
};

// The character `text` starts with: an ASCII byte, or 2 to 4 bytes that are a well-formed
// UTF-8 sequence (no overlong form, no surrogate, nothing above U+10FFFF). A stray or
// cut-off sequence, like an empty text, has length 0.
Utf8Character decode_utf8(std::string_view text);

}  // namespace kalmosa
