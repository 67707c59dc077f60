// The console: the text screen the messages go to, and the keyboard line of the
// command-line fallback. Messages are written in pieces (texts, names, decimal numbers),
// as the converter's messages are specified.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace kalmosa {

class Console {
 public:
  // Writes to `out` and reads lines from `in` (standard output and input in the program).
  Console(std::FILE* out, std::istream* in) : out_(out), in_(in) {}
  // Collects everything written in a string (tests) and reads lines from `in`.
  explicit Console(std::istream* in = nullptr) : out_(nullptr), in_(in) {}

  void text(std::string_view piece);
  void number(std::int64_t value);
  void line() { text("\n"); flush(); }
  void flush();

  // Writes every piece, numbers in decimal without leading blanks or zeros.
  template <typename... Pieces>
  void say(const Pieces&... pieces) {
    (put(pieces), ...);
  }
  // The same, followed by a line break.
  template <typename... Pieces>
  void sayln(const Pieces&... pieces) {
    (put(pieces), ...);
    line();
  }

  // One line of input, at most `limit` characters kept; nullopt at the end of input.
  std::optional<std::string> read_line(std::size_t limit = 255);

  // Everything written so far when collecting (empty otherwise).
  const std::string& captured() const { return captured_; }
  void clear_captured() { captured_.clear(); }
  std::istream* input() const { return in_; }

 private:
  template <typename T>
  void put(const T& piece) {
    if constexpr (std::same_as<T, char>) {
      text(std::string_view(&piece, 1));
    } else if constexpr (std::integral<T>) {
      number(static_cast<std::int64_t>(piece));
    } else {
      text(std::string_view(piece));
    }
  }

  std::FILE* out_;
  std::istream* in_;
  std::string captured_;
};

}  // namespace kalmosa
