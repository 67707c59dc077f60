/*
 * Sends message pieces to a pair of stdio streams or, without an output stream, gathers them in
 * memory, and reads input lines. Numbers and line breaks go through text(), which picks the
 * destination by the diagnostic_ flag. A diagnostic flushes before it switches that flag on and
 * again after it switches it off, so the two streams keep their order. Reading flushes first, so a
 * prompt is visible before the program waits.
 */
#include "platform/console.hpp"

#include <unistd.h>

#include <charconv>

namespace kalmosa {

std::string shown_name(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  auto escape = [&shown](unsigned char byte) {
    static const char kDigits[] = "0123456789abcdef";
    shown += "\\x";
    shown += kDigits[byte >> 4];
    shown += kDigits[byte & 15];
  };
  std::size_t i = 0;
  while (i < name.size()) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7f) {
        escape(byte);
      } else {
        shown += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    // The length of a well-formed UTF-8 sequence starting here, 0 when it is not one:
    // no overlong forms, no surrogates, nothing above U+10FFFF, no C1 controls.
    std::size_t length = byte >= 0xC2 && byte <= 0xDF ? 2 : byte >= 0xE0 && byte <= 0xEF ? 3
                         : byte >= 0xF0 && byte <= 0xF4 ? 4 : 0;
    if (length != 0 && i + length <= name.size()) {
      std::uint32_t code = byte & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
      for (std::size_t k = 1; k < length && length != 0; ++k) {
        const auto next = static_cast<unsigned char>(name[i + k]);
        if ((next & 0xC0) != 0x80) length = 0;
        code = (code << 6) | (next & 0x3F);
      }
      // Bytes E0 80 80 decode to 0, below 0x800, and are refused as overlong; C2 9B decodes to
      // 0x9B, a C1 control.
      const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
      if (length != 0 && (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
                          (code >= 0x80 && code <= 0x9F)))
        length = 0;
    } else {
      length = 0;
    }
    // Only the first byte of a bad sequence is escaped and the scan resumes at the next one, so E2
    // 41 shows as "\xe2A".
    if (length == 0) {
      escape(byte);
      ++i;
    } else {
      shown.append(name.substr(i, length));
      i += length;
    }
  }
  return shown;
}

Console::Console(std::FILE* out, std::istream* in, std::FILE* err)
    : out_(out), err_(err != nullptr ? err : out), in_(in),
      flush_lines_(out != nullptr && ::isatty(::fileno(out)) == 1) {}

void Console::line() {
  text("\n");
  if (flush_lines_) flush();
}

void Console::text(std::string_view piece) {
  if (out_ != nullptr) {
    std::fwrite(piece.data(), 1, piece.size(), diagnostic_ ? err_ : out_);
  } else {
    // Diagnostics land in both strings, which keeps captured_ in full written order.
    captured_.append(piece);
    if (diagnostic_) captured_diagnostics_.append(piece);
  }
}

void Console::begin_diagnostic() {
  flush();
  diagnostic_ = true;
}

void Console::end_diagnostic() {
  diagnostic_ = false;
  if (err_ != nullptr) std::fflush(err_);
}

void Console::number(std::int64_t value) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
  // of room.
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  text(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void Console::flush() {
  if (out_ != nullptr) std::fflush(out_);
  if (err_ != nullptr && err_ != out_) std::fflush(err_);
}

std::optional<std::string> Console::read_line(std::size_t limit) {
  flush();
  if (in_ == nullptr) return std::nullopt;
  std::string line;
  if (!std::getline(*in_, line)) {
    if (line.empty()) return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The excess is dropped, not left for the next call.
  if (line.size() > limit) line.resize(limit);
  return line;
}

}  // namespace kalmosa
