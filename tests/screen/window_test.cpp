// The preview in a real window on a virtual X display: what the window shows must be the
// page of the headless snapshot, pixel for pixel.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "screen/preview_run.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

// An Xvfb server whose screen is exactly one page, so its root window is the preview window.
class VirtualDisplay {
 public:
  VirtualDisplay(int width, int height) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe_fds[0]);
      const std::string fd = std::to_string(pipe_fds[1]);
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(pipe_fds[1]);
    pollfd p{pipe_fds[0], POLLIN, 0};
    char number[16] = {};
    if (::poll(&p, 1, 15000) > 0 && ::read(pipe_fds[0], number, sizeof number - 1) > 0)
      name_ = std::string(":").append(std::to_string(std::atoi(number)));
    ::close(pipe_fds[0]);
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// The grey preview of a picture of 16 bands of grey and a diagonal, on a VGA; returns the key.
int show_grey_bands(const std::string& preview, const std::string& keys) {
  testing::PreviewRun p("vga", keys, preview);
  p.start_page();
  begin_grey_preview(p.run);
  std::uint8_t row[600];
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 600; ++x) row[x] = static_cast<std::uint8_t>(x == y ? 15 - y % 16 : x * 16 / 600);
    draw_grey_row(p.run, row, 600);
  }
  const int key = end_grey_preview(p.run);
  set_display_mode(p.run, false);
  shut_down_screen(p.run);
  return key;
}

TEST(PreviewWindow, ShowsTheSnapshotPageOnARealDisplay) {
  if (!have_window_support() || !testing::have_program("Xvfb") || !testing::have_program("import"))
    GTEST_SKIP() << "needs SDL2, Xvfb and ImageMagick";
  testing::ScratchDir scratch;
  ASSERT_EQ(show_grey_bands("snapshot:headless", "x"), 'x');
  Frame expected;
  ASSERT_TRUE(testing::read_ppm("headless/page-0001.ppm", expected));

  VirtualDisplay display(expected.width, expected.height);
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  int key_pipe[2];
  ASSERT_EQ(::pipe(key_pipe), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(key_pipe[0], STDIN_FILENO);
    ::close(key_pipe[1]);
    ::setenv("DISPLAY", display.name().c_str(), 1);
    const int key = show_grey_bands("window", "");
    std::_Exit(key == 'Q' ? 0 : 1);
  }
  ::close(key_pipe[0]);

  // The window shows the page once the key wait begins; until then it may still be drawing.
  bool same = false;
  Frame shot;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!same && std::chrono::steady_clock::now() < give_up) {
    testing::RunResult grab = testing::run_command({"import", "-display", display.name(), "-window", "root", "-depth", "8", "shot.ppm"});
    same = grab.exit_status == 0 && testing::read_ppm("shot.ppm", shot) && shot.width == expected.width &&
           shot.height == expected.height && shot.rgb == expected.rgb;
    if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(::write(key_pipe[1], "Q", 1), 1);
  ::close(key_pipe[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(same) << "the window never showed the snapshot's page";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the key from standard input did not arrive";
}

}  // namespace
}  // namespace kalmosa
