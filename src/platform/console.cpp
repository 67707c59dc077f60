/*
 * Makes names printable and carries the program's messages and input lines. Pieces of text and
 * numbers go through one routine, which writes to a stream or, when there is no output stream,
 * gathers them in memory. A diagnostic is bracketed by a begin and an end call, which switch the
 * destination in between.
 */
#include "platform/console.hpp"

#include <unistd.h>

#include <charconv>

#include "platform/utf8.hpp"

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
    // A well-formed UTF-8 character stays, unless it is a C1 control (U+0080 to U+009F),
    // which a terminal may obey as one.
    const Utf8Character character = decode_utf8(name.substr(i));
    // Only one byte is consumed here, so the scan resumes at the very next one: U+0085, bytes C2
    // 85, comes out as \xc2\x85.
    if (character.length == 0 || character.code <= 0x9F) {
      escape(byte);
      ++i;
    } else {
      shown.append(name.substr(i, character.length));
      i += character.length;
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
    // Captured diagnostics are kept twice, so the full capture still has them in order among the
    // other text.
    captured_.append(piece);
    if (diagnostic_) captured_diagnostics_.append(piece);
  }
}

void Console::begin_diagnostic() {
  // Pushes out earlier ordinary text before the diagnostic, since the two streams buffer
  // separately.
  flush();
  diagnostic_ = true;
}

void Console::end_diagnostic() {
  diagnostic_ = false;
  if (err_ != nullptr) std::fflush(err_);
}

void Console::number(std::int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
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
  // A prompt without a newline must show before the read blocks.
  flush();
  if (in_ == nullptr) return std::nullopt;
  std::string line;
  if (!std::getline(*in_, line)) {
    if (line.empty()) return std::nullopt;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The excess is dropped; the next call starts at the following line.
  if (line.size() > limit) line.resize(limit);
  return line;
}

}  // namespace kalmosa
