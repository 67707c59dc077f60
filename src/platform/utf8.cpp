/*
 * Decodes the first character of a text: the lead byte sets the length, continuation bytes add six
 * bits each, and the finished value is checked for range. Failures return length 0, so a caller
 * stepping by length must handle that itself.
 */
#include "platform/utf8.hpp"

namespace kalmosa {

Utf8Character decode_utf8(std::string_view text) {
  if (text.empty()) return {};
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  // C0 and C1 would only start overlong forms, F5 and above values beyond Unicode.
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  }
  if (length == 0 || length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    // E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
    code = (code << 6) | (byte(i) & 0x3F);
  }
  // Indexed by length; E0 80 80 yields 0, below 0x800, and is refused.
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
  return {code, length};
}

}  // namespace kalmosa
