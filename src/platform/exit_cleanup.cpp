#include "platform/exit_cleanup.hpp"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace kalmosa {

namespace {

// Every signal whose default action ends the process, but the faults of the program itself
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS), which the sanitizers report. A broken
// pipe or an exceeded file size limit ends the run by its own signal as before, after the
// clean-up.
constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU, SIGALRM,
                            SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGABRT};
// 26 fonts of two files each, the macro file, the temporary rasters and their folder.
constexpr int kSlots = 128;

// Process-wide on purpose: a signal handler has no other way to reach them.
std::atomic<char*> g_paths[kSlots];
std::atomic<void (*)()> g_restore{nullptr};
std::atomic<bool> g_installed{false};

void on_signal(int signal_number) {
  if (void (*restore)() = g_restore.load()) restore();
  // Files first, then the folders that held them.
  for (auto& slot : g_paths)
    if (char* path = slot.load()) ::unlink(path);
  for (auto& slot : g_paths)
    if (char* path = slot.load()) ::rmdir(path);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);  // delivered with the default action once the handler returns
}

void install() {
  if (g_installed.exchange(true)) return;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  // Held while the handlers are swapped in, so that none arrives at the handler it is
  // given back to.
  SignalsHeld held;
  for (int s : kSignals) {
    struct sigaction previous {};
    ::sigaction(s, &action, &previous);
    // Only a signal that would end the program by default: one the caller ignores stays
    // ignored, and one a host handles (a fuzzer's SIGALRM timer, a harness) stays its own.
    if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) ::sigaction(s, &previous, nullptr);
  }
}

}  // namespace

SignalsHeld::SignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  for (int s : kSignals) sigaddset(&held, s);
  ::sigprocmask(SIG_BLOCK, &held, &saved_);
}

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

int remove_on_signal(const std::string& path) {
  install();
  char* copy = new char[path.size() + 1];
  std::memcpy(copy, path.c_str(), path.size() + 1);
  for (int i = 0; i < kSlots; ++i) {
    char* expected = nullptr;
    if (g_paths[i].compare_exchange_strong(expected, copy)) return i;
  }
  delete[] copy;
  return -1;
}

void forget_on_signal(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  char* old = g_paths[slot].exchange(nullptr);
  delete[] old;  // the handler runs on this thread, so it is not reading it now
}

void restore_on_signal(void (*restore)()) {
  install();
  g_restore.store(restore);
}

}  // namespace kalmosa
