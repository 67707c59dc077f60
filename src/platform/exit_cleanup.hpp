// What must be undone when a signal (SIGINT, SIGTERM, SIGPIPE, SIGXFSZ and every other one
// whose default action ends the process) ends the program:
// files and folders to remove, and the terminal to restore. The handler uses only
// async-signal-safe calls, then lets the signal end the program with its default action.
#pragma once

#include <signal.h>

#include <string>

namespace kalmosa {

// Registers a file (or an empty folder) to be removed if a signal ends the program.
// Returns a slot for forget_on_signal; -1 when the table is full. A slot is published only
// once its path is complete, so no signal needs holding: register a file before creating
// it, and it is never there unregistered.
int remove_on_signal(const std::string& path);
void forget_on_signal(int slot);

// Holds the signals back while it lives, so that a set of renames is never cut in half;
// held once per batch (a commit, the run's folder, the lock), never per file.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

// The one function that restores the terminal, run first by the handler; nullptr for none.
void restore_on_signal(void (*restore)());

}  // namespace kalmosa
