// Raw mode, the alternate screen and their restoration, and reading single keys.
#include "screen/terminal.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/exit_cleanup.hpp"
#include "screen/screen_device.hpp"

namespace kalmosa {

namespace {

constexpr char kLeaveAlternate[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr char kEnterAlternate[] = "\x1b[?1049h\x1b[?25l\x1b[2J";

// What the preview changed on the terminal. Process-wide on purpose: the handler of a
// signal that ends the program has no other way to reach it.
struct TerminalState {
  int raw_fd = -1;
  termios original{};
  volatile std::sig_atomic_t raw = 0;
  int alternate_fd = -1;
  volatile std::sig_atomic_t alternate = 0;
  bool handlers_installed = false;
};

TerminalState g_terminal;

// Only async-signal-safe calls: it also runs in the signal handler.
void undo_changes() {
  if (g_terminal.alternate) {
    g_terminal.alternate = 0;
    ssize_t ignored = ::write(g_terminal.alternate_fd, kLeaveAlternate, sizeof kLeaveAlternate - 1);
    (void)ignored;
  }
  if (g_terminal.raw) {
    g_terminal.raw = 0;
    ::tcsetattr(g_terminal.raw_fd, TCSANOW, &g_terminal.original);
  }
}

// The signal handler of the run restores the terminal before the run's files go.
void install_handlers() {
  if (g_terminal.handlers_installed) return;
  restore_on_signal(undo_changes);
  g_terminal.handlers_installed = true;
}

void remove_handlers_when_unused() {
  if (!g_terminal.handlers_installed || g_terminal.raw || g_terminal.alternate) return;
  restore_on_signal(nullptr);
  g_terminal.handlers_installed = false;
}

bool input_within(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
}

}  // namespace

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void terminal_raw_mode(int fd, bool raw) {
  if (raw) {
    if (g_terminal.raw) return;
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return;
    g_terminal.original = settings;
    g_terminal.raw_fd = fd;
    // Keys one at a time, without echo; Ctrl-C still interrupts.
    settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    install_handlers();
    if (::tcsetattr(fd, TCSANOW, &settings) == 0) g_terminal.raw = 1;
  } else if (g_terminal.raw) {
    // Keys typed beyond the one awaited would otherwise reach the shell after the run.
    ::tcflush(g_terminal.raw_fd, TCIFLUSH);
    g_terminal.raw = 0;
    ::tcsetattr(g_terminal.raw_fd, TCSANOW, &g_terminal.original);
  }
  remove_handlers_when_unused();
}

void terminal_alternate_screen(int fd, bool on) {
  if (on) {
    if (g_terminal.alternate) return;
    install_handlers();
    g_terminal.alternate_fd = fd;
    g_terminal.alternate = 1;
    write_all(fd, kEnterAlternate);
  } else if (g_terminal.alternate) {
    g_terminal.alternate = 0;
    write_all(g_terminal.alternate_fd, kLeaveAlternate);
  }
  remove_handlers_when_unused();
}

void restore_terminal() {
  undo_changes();
  remove_handlers_when_unused();
}

KeyReader::KeyReader(int fd) : fd_(fd), terminal_(fd >= 0 && ::isatty(fd)) { ended_ = fd < 0; }

void KeyReader::begin_wait() {
  if (terminal_) terminal_raw_mode(fd_, true);
}

void KeyReader::end_wait() {
  if (terminal_) terminal_raw_mode(fd_, false);
}

std::optional<int> KeyReader::read_key(int timeout_ms) {
  if (ended_) return kNoKey;
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, timeout_ms);
  while (ready < 0 && errno == EINTR && timeout_ms < 0) ready = ::poll(&p, 1, timeout_ms);
  if (ready <= 0) return std::nullopt;
  unsigned char byte = 0;
  ssize_t n = ::read(fd_, &byte, 1);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
  if (n <= 0) {
    ended_ = true;
    return kNoKey;
  }
  const bool escape = byte == 0x1B;
  if (escape || byte >= 0xC0) {
    // The rest of an escape sequence or of a UTF-8 character follows at once.
    bool more = false;
    unsigned char rest[32];
    while (input_within(fd_, escape ? 25 : 5) && ::read(fd_, rest, sizeof rest) > 0) more = true;
    if (more || !escape) return 0;
    return 0x1B;
  }
  if (byte == 0x7F) return 8;    // Backspace
  if (byte == '\n') return 13;   // Enter
  return byte;
}

}  // namespace kalmosa
