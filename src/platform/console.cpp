#include "platform/console.hpp"

#include <charconv>

namespace kalmosa {

void Console::text(std::string_view piece) {
  if (out_ != nullptr) {
    std::fwrite(piece.data(), 1, piece.size(), diagnostic_ ? err_ : out_);
  } else {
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
  if (line.size() > limit) line.resize(limit);
  return line;
}

}  // namespace kalmosa
