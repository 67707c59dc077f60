// The preview in a real window on a virtual X display: during a conversion with -a, the
// window must show the page of the headless snapshot, pixel for pixel, and take the key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "screen/preview_run.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

// An Xvfb server whose screen is exactly one page, so its root window is the preview window.
// It picks a free display number itself and writes it to a pipe (-displayfd): no number
// or descriptor is fixed, so servers started beside it never meet it.
class VirtualDisplay {
 public:
  VirtualDisplay(int width, int height) {
    int pipe_fds[2];
    // Close-on-exec, so that no other child of this process holds the pipe open.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::fcntl(pipe_fds[1], F_SETFD, 0);  // the one end Xvfb is to have
      const std::string fd = std::to_string(pipe_fds[1]);
      const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    ::close(pipe_fds[1]);
    // Xvfb writes the number and the line break in two writes and gives up when the
    // second finds the pipe closed ("Cannot write display number to fd N"), so the pipe
    // is read until Xvfb closes it, not only until the number has come.
    std::string number;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      pollfd p{pipe_fds[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) break;
      char block[16];
      const ssize_t got = ::read(pipe_fds[0], block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      number.append(block, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    if (!number.empty() && number.back() == '\n') name_ = std::string(":").append(std::to_string(std::atoi(number.c_str())));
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

// A grey pure bitmap of 200 x 150 samples: a ramp from black to white with a dark diagonal.
std::vector<std::uint8_t> grey_ramp() {
  std::vector<std::uint8_t> samples(200 * 150);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) samples[static_cast<std::size_t>(y) * 200 + x] = x == y ? 20 : static_cast<std::uint8_t>(x * 255 / 199);
  return samples;
}

// Starts the program on the display with its standard input on `keys`; output goes to run.log.
pid_t start_on_display(const std::string& display, const std::vector<std::string>& parameters, int& keys) {
  int key_pipe[2];
  if (::pipe(key_pipe) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(key_pipe[0], STDIN_FILENO);
    ::close(key_pipe[1]);
    const int log = ::open("run.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("KALMOSA_PREVIEW");  // a display is there, so the window is chosen
    std::vector<char*> argv{const_cast<char*>(KALMOSA_BINARY)};
    for (const std::string& p : parameters) argv.push_back(const_cast<char*>(p.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    std::_Exit(127);
  }
  ::close(key_pipe[0]);
  keys = key_pipe[1];
  return child;
}

TEST(PreviewWindow, ShowsTheSnapshotPageOnARealDisplay) {
  if (!have_window_support() || !testing::have_program("Xvfb") || !testing::have_program("import"))
    GTEST_SKIP() << "needs SDL2, Xvfb and ImageMagick";
  testing::ScratchDir scratch;
  testing::write_file("grey.raw", grey_ramp());
  const std::vector<std::string> parameters{"-l200", "-gy", "-x8", "-ay", "grey.raw"};
  testing::RunResult headless = testing::run_kalmosa_binary(parameters, {{"KALMOSA_PREVIEW", "snapshot:headless"}}, " ");
  ASSERT_EQ(headless.exit_status, 0) << headless.output;
  Frame expected;
  ASSERT_TRUE(testing::read_ppm("headless/page-0001.ppm", expected));

  VirtualDisplay display(expected.width, expected.height);
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  int keys = -1;
  const pid_t child = start_on_display(display.name(), parameters, keys);
  ASSERT_GT(child, 0);

  // The window shows the page once the key wait begins; until then it may still be drawing.
  bool same = false;
  Frame shot;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!same && std::chrono::steady_clock::now() < give_up) {
    testing::RunResult grab =
        testing::run_command({"import", "-display", display.name(), "-window", "root", "-depth", "8", "shot.ppm"});
    same = grab.exit_status == 0 && testing::read_ppm("shot.ppm", shot) && shot.width == expected.width &&
           shot.height == expected.height && shot.rgb == expected.rgb;
    if (!same) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(::write(keys, " ", 1), 1);
  ::close(keys);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(same) << "the window never showed the snapshot's page\n" << testing::read_text("run.log");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testing::read_text("run.log");
  EXPECT_NE(testing::read_text("run.log").find("input grey.tex into your document"), std::string::npos);
}

}  // namespace
}  // namespace kalmosa
