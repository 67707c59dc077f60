// The preview in a terminal: a pseudo-terminal stands in for the user's, so the test sees
// what is drawn on it and whether its settings come back, also when Ctrl-C ends the run.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "screen/preview_run.hpp"

namespace kalmosa {
namespace {

constexpr const char* kChildVariable = "KALMOSA_PREVIEW_ON_TERMINAL";

// In the child, on the pseudo-terminal: the grey preview of a few rows, then the key wait.
[[noreturn]] void grey_preview_on_terminal() {
  ::setenv("LANG", "C.UTF-8", 1);
  ::setenv("COLORTERM", "truecolor", 1);
  testing::PreviewRun p("vga", "", "terminal");
  p.start_page();
  p.run.begin_grey_preview();
  std::uint8_t row[640];
  for (int x = 0; x < 640; ++x) row[x] = static_cast<std::uint8_t>(x / 40);
  for (int y = 0; y < 480; ++y) p.run.draw_grey_row(row, 640, 15);
  const int key = p.run.end_grey_preview();
  p.run.set_display_mode(false);
  p.run.shut_down();
  std::_Exit(key);
}

// The child is this test program started afresh, as from an interactive shell: Ctrl-C
// ends it with nothing the test run inherited (a run started with `nohup` or in the
// background of a script ignores SIGINT) or installed in this process by earlier tests
// (the signal handlers are set up once a process).
[[noreturn]] void start_child_on_terminal() {
  ::signal(SIGINT, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::setenv(kChildVariable, "1", 1);
  ::execl("/proc/self/exe", "kalmosa_tests", "--gtest_filter=PreviewTerminal.DISABLED_ChildOnTheTerminal",
          "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
  std::_Exit(127);
}

struct TerminalOutcome {
  std::string output;  // everything written to the terminal
  int status = 0;
  bool restored = false;  // line editing and echo are back after the run
};

// Runs the preview on a new pseudo-terminal and types `typed` once the key is awaited.
TerminalOutcome run_on_terminal(const std::string& typed) {
  TerminalOutcome result;
  int master = -1;
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return result;
  if (child == 0) start_child_on_terminal();
  bool typed_yet = false;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the child has gone and the terminal has closed
      result.output.append(buffer, static_cast<std::size_t>(n));
    }
    termios settings{};
    // Raw mode on the terminal means the key wait has begun.
    if (!typed_yet && ::tcgetattr(master, &settings) == 0 && !(settings.c_lflag & ICANON)) {
      typed_yet = ::write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
    }
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(child, SIGKILL);
      break;
    }
  }
  ::waitpid(child, &result.status, 0);
  termios after{};
  result.restored = ::tcgetattr(master, &after) != 0 || ((after.c_lflag & ICANON) && (after.c_lflag & ECHO));
  ::close(master);
  return result;
}

// Run only as the child of the tests below, on their pseudo-terminal.
TEST(PreviewTerminal, DISABLED_ChildOnTheTerminal) {
  if (::getenv(kChildVariable) == nullptr) GTEST_SKIP() << "started by the tests on a terminal only";
  grey_preview_on_terminal();
}

TEST(PreviewTerminal, DrawsOnTheAlternateScreenAndReadsOneKey) {
  TerminalOutcome run = run_on_terminal("x");
  ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
  EXPECT_EQ(WEXITSTATUS(run.status), 'x');
  const std::size_t enter = run.output.find("\x1b[?1049h");
  const std::size_t block = run.output.find("\xE2\x96\x80");
  const std::size_t leave = run.output.rfind("\x1b[?1049l");
  ASSERT_NE(enter, std::string::npos);
  ASSERT_NE(block, std::string::npos);
  ASSERT_NE(leave, std::string::npos);
  EXPECT_LT(enter, block);
  EXPECT_LT(block, leave);
  // The white band on the right of the page (grey 15 in the DAC is full white).
  EXPECT_NE(run.output.find("\x1b[38;2;255;255;255m"), std::string::npos);
  EXPECT_TRUE(run.restored);
}

TEST(PreviewTerminal, CtrlCDuringTheKeyWaitStillRestoresTheTerminal) {
  TerminalOutcome run = run_on_terminal("\x03");
  ASSERT_TRUE(WIFSIGNALED(run.status)) << run.status;
  EXPECT_EQ(WTERMSIG(run.status), SIGINT);
  const std::size_t leave = run.output.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  EXPECT_GT(leave, run.output.find("\x1b[?1049h"));
  EXPECT_TRUE(run.restored);
}

}  // namespace
}  // namespace kalmosa
