// The terminal as the preview uses it: raw mode for reading one key, the alternate screen
// for showing a graphics page, and putting both back however the program ends, including
// by a signal such as Ctrl-C.
#pragma once

#include <optional>
#include <string_view>

namespace kalmosa {

// Raw mode (no line editing, no echo) on a terminal; the first call saves the settings
// that the restore puts back.
void terminal_raw_mode(int fd, bool raw);
// The alternate screen with a hidden cursor: the text screen and its cursor stay as they
// were and come back when it is left.
void terminal_alternate_screen(int fd, bool on);
// Undoes whatever of the two is still in effect; safe to call at any time.
void restore_terminal();

// Writes all bytes, retrying short writes; gives up silently on an error.
void write_all(int fd, std::string_view bytes);

// Keys from a file descriptor, a terminal or a pipe. Escape sequences of function and
// arrow keys come back as one code 0, as the extended keys of a PC keyboard do.
class KeyReader {
 public:
  explicit KeyReader(int fd);
  // Raw mode for a terminal while a key is awaited.
  void begin_wait();
  void end_wait();
  // A key within timeout_ms (negative: no limit); nullopt when none came in time; the
  // code 0 (kNoKey) once the input has ended.
  std::optional<int> read_key(int timeout_ms);
  bool ended() const { return ended_; }

 private:
  int fd_;
  bool terminal_;
  bool ended_ = false;
};

}  // namespace kalmosa
