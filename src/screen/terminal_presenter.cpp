// The preview in a terminal: the page, scaled down to fit, drawn with ANSI colours on the
// alternate screen, two page rows to a character cell; keys from the terminal in raw mode.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "screen/screen_device.hpp"
#include "screen/terminal.hpp"

namespace kalmosa {

namespace {

// Opens the controlling terminal, shrinks a video page to fit it and shows it as coloured
// character cells. The factory hands an open descriptor to the presenter, which enters the
// alternate screen; each draw then asks for the window size anew, averages page pixels into cells
// and sends the picture as one string. Raw mode and the alternate screen are process-wide state,
// so shutting down has to undo both before the descriptor is closed.
struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The nearest colour of the 256-colour palette: the 6 x 6 x 6 cube or the grey ramp.
int xterm_colour(const Rgb& c) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  // The cube's steps are uneven, so the limits lie halfway between levels: 48 splits 0 from 95,
  // 115 splits 95 from 135, and from there (v - 35) / 40 counts steps of 40, giving 5 for 255.
  auto level = [](int v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; };
  const int r = level(c.r), g = level(c.g), b = level(c.b);
  auto distance = [&](int x, int y, int z) { return (x - c.r) * (x - c.r) + (y - c.g) * (y - c.g) + (z - c.b) * (z - c.b); };
  const int cube = distance(kLevels[r], kLevels[g], kLevels[b]);
  const int average = (c.r + c.g + c.b) / 3;
  const int grey = std::clamp((average - 8) / 10, 0, 23);
  const int grey_value = 8 + grey * 10;
  // On a tie the cube wins. For 100, 100, 100 the cube offers 95 (distance 75) and the ramp 98
  // (distance 12), so the result is 232 + 9 = 241.
  if (distance(grey_value, grey_value, grey_value) < cube) return 232 + grey;
  return 16 + 36 * r + 6 * g + b;
}

class TerminalPresenter : public Presenter {
 public:
  explicit TerminalPresenter(int fd) : fd_(fd), keys_(fd) {
    const std::string colour_term = env("COLORTERM");
    true_colour_ = colour_term == "truecolor" || colour_term == "24bit";
    std::string locale = env("LC_ALL");
    if (locale.empty()) locale = env("LC_CTYPE");
    if (locale.empty()) locale = env("LANG");
    // The first non-empty variable decides. Without UTF-8 the three bytes of the half block would
    // not show as one character, so draw() falls back to coloured spaces.
    half_blocks_ = locale.find("UTF-8") != std::string::npos || locale.find("utf8") != std::string::npos ||
                   locale.find("utf-8") != std::string::npos;
  }
  ~TerminalPresenter() override { shut_down(); }

  void show_graphics(const Frame& frame) override {
    std::fflush(stdout);  // the console's text stays on the text screen
    terminal_alternate_screen(fd_, true);
    // No drawn size is 0 x 0, so the next draw() sees a change and erases the screen.
    columns_ = rows_ = 0;
    draw(frame);
  }
  void refresh(const Frame& frame) override { draw(frame); }
  void leave_graphics(const Frame&) override { terminal_alternate_screen(fd_, false); }
  int wait_key(const Frame& frame) override {
    draw(frame);
    keys_.begin_wait();
    std::optional<int> key;
    // Even without a time limit read_key() can return nothing, for instance after an interrupted
    // read. Ended input yields kNoKey, which holds a value and so ends the loop.
    while (!(key = keys_.read_key(-1))) {
    }
    keys_.end_wait();
    return *key;
  }
  int refresh_interval_ms() const override { return 200; }
  // Runs again from the destructor after an explicit call; the -1 left in fd_ makes the repeat do
  // nothing and also stops later draws.
  void shut_down() override {
    if (fd_ < 0) return;
    keys_.end_wait();
    terminal_alternate_screen(fd_, false);
    ::close(fd_);
    fd_ = -1;
  }

 private:
  static std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
  }

  // The average colour of the page pixels that fall into one output pixel.
  static Rgb average(const Frame& frame, int x0, int x1, int y0, int y1) {
    long r = 0, g = 0, b = 0;
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* p = frame.rgb.data() + (static_cast<std::size_t>(y) * frame.width + x0) * 3;
      for (int x = x0; x < x1; ++x, p += 3) {
        r += p[0];
        g += p[1];
        b += p[2];
      }
    }
    // The divisor is at least 1, so an empty rectangle gives black instead of a division by zero.
    const long n = std::max<long>(1, static_cast<long>(x1 - x0) * (y1 - y0));
    return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
  }

  void colour(bool background, const Rgb& c) {
    char code[64];
    if (true_colour_) {
      std::snprintf(code, sizeof code, "\x1b[%d;2;%d;%d;%dm", background ? 48 : 38, c.r, c.g, c.b);
    } else {
      std::snprintf(code, sizeof code, "\x1b[%d;5;%dm", background ? 48 : 38, xterm_colour(c));
    }
    out_ += code;
  }

  void draw(const Frame& frame) {
    if (frame.width == 0 || frame.height == 0 || fd_ < 0) return;
    winsize size{};
    int columns = 80, rows = 24;
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      columns = size.ws_col;
      rows = size.ws_row;
    }
    out_.clear();
    if (columns != columns_ || rows != rows_) out_ += "\x1b[0m\x1b[2J";
    columns_ = columns;
    rows_ = rows;
    // The monitor shows every page at 4:3; a cell holds two square-ish pixels.
    int width = std::min({columns, rows * 2 * 4 / 3, frame.width});
    // At 80 x 24 cells a 640-pixel page gets min(80, 64, 640) = 64 columns and 48 pixel rows,
    // which fill 24 cell rows with a margin of 8 on the left.
    int height = width * 3 / 4;
    height -= height % 2;
    if (width < 1 || height < 2) return;
    const int left = (columns - width) / 2;
    const int top = (rows - height / 2) / 2;
    for (int row = 0; row < height / 2; ++row) {
      char move[32];
      std::snprintf(move, sizeof move, "\x1b[%d;%dH", top + row + 1, left + 1);
      out_ += move;
      // No real colour equals -1, so each row begins by setting its colours; the reset at the end
      // of the previous row has dropped them.
      Rgb last_fg{-1, -1, -1}, last_bg{-1, -1, -1};
      for (int column = 0; column < width; ++column) {
        const int x0 = column * frame.width / width, x1 = std::max(x0 + 1, (column + 1) * frame.width / width);
        auto pixel = [&](int y) {
          // With more output rows than page lines the division can give an empty span; max() then
          // repeats a line. For 350 lines on 480 rows, row 0 would cover 0 to 0 and becomes 0 to
          // 1.
          const int y0 = y * frame.height / height, y1 = std::max(y0 + 1, (y + 1) * frame.height / height);
          return average(frame, x0, x1, y0, y1);
        };
        const Rgb upper = pixel(row * 2), lower = pixel(row * 2 + 1);
        if (half_blocks_) {
          if (!(upper == last_fg)) colour(false, last_fg = upper);
          if (!(lower == last_bg)) colour(true, last_bg = lower);
          out_ += "\xE2\x96\x80";  // upper half block
        } else {
          // A space shows nothing but its background, so both pixels of the cell merge into one
          // colour.
          const Rgb mixed{(upper.r + lower.r) / 2, (upper.g + lower.g) / 2, (upper.b + lower.b) / 2};
          if (!(mixed == last_bg)) colour(true, last_bg = mixed);
          out_ += ' ';
        }
      }
      out_ += "\x1b[0m";
    }
    write_all(fd_, out_);
  }

  int fd_;
  KeyReader keys_;
  bool true_colour_ = false;
  bool half_blocks_ = false;
  int columns_ = 0;
  int rows_ = 0;
  std::string out_;
};

}  // namespace

std::unique_ptr<Presenter> make_terminal_presenter() {
  // /dev/tty reaches the terminal even when standard input or output is redirected. It is opened
  // for both directions because keys and picture share the descriptor, which the presenter owns
  // from then on.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!::isatty(fd)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<TerminalPresenter>(fd);
}

}  // namespace kalmosa
