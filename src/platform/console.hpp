// The console: the text screen the messages go to, and the keyboard line of the
// command-line fallback. Messages are written in pieces (texts, names, decimal numbers),
// as the converter's messages are written.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace kalmosa {

// A file name, folder or parameter as a message shows it: control characters and bytes
// that are not valid UTF-8 become "\x1b" and the like, so that a hostile name cannot
// drive the terminal; a valid name such as "café.gif" stays as it is.
std::string shown_name(std::string_view name);

class Console {
 public:
  // Writes to `out`, diagnostics to `err` (standard output, error and input in the
  // program; diagnostics go to `out` when `err` is null) and reads lines from `in`.
  // Progress lines reach a terminal one by one; a file or pipe gets them in blocks, and
  // always before a diagnostic, a read of input and the end of the program, so that the
  // order of everything written stays as it was written.
  Console(std::FILE* out, std::istream* in, std::FILE* err = nullptr);
  // Collects everything written in a string (tests) and reads lines from `in`.
  explicit Console(std::istream* in = nullptr) : out_(nullptr), in_(in) {}

  void text(std::string_view piece);
  void number(std::int64_t value);
  void line();
  // Everything written so far goes out now.
  void flush();

  // Writes every piece, numbers in decimal without leading blanks or zeros, std::string
  // pieces (names) through shown_name.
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

  // A diagnostic line (refusal, file error, warning, hint): it goes to the error stream,
  // after everything written before it, so that a terminal shows the lines in order.
  template <typename... Pieces>
  void diagln(const Pieces&... pieces) {
    begin_diagnostic();
    (put(pieces), ...);
    text("\n");
    end_diagnostic();
  }

  // One line of input, at most `limit` characters kept; nullopt at the end of input.
  std::optional<std::string> read_line(std::size_t limit = 255);

  // Everything written so far when collecting (empty otherwise).
  const std::string& captured() const { return captured_; }
  // Of that, the diagnostic lines alone.
  const std::string& captured_diagnostics() const { return captured_diagnostics_; }
  void clear_captured() {
    captured_.clear();
    captured_diagnostics_.clear();
  }
  std::istream* input() const { return in_; }

 private:
  void begin_diagnostic();
  void end_diagnostic();

  template <typename T>
  void put(const T& piece) {
    if constexpr (std::same_as<T, char>) {
      text(std::string_view(&piece, 1));
    } else if constexpr (std::same_as<T, std::string>) {
      // The program's own texts are literals; a string is a name or holds one.
      text(shown_name(piece));
    } else if constexpr (std::integral<T>) {
      number(static_cast<std::int64_t>(piece));
    } else {
      text(std::string_view(piece));
    }
  }

  std::FILE* out_;
  std::FILE* err_ = nullptr;
  std::istream* in_;
  bool flush_lines_ = false;
  bool diagnostic_ = false;
  std::string captured_;
  std::string captured_diagnostics_;
};

}  // namespace kalmosa
