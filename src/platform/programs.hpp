// Other programs run by this one (kpsewhich, mktexlsr): found on PATH, started without a
// shell, so that no argument is read as shell syntax.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kalmosa {

struct ProgramRun {
  int exit_status = -1;  // -1: it could not be started
  std::string output;    // standard output and standard error together
};

// Runs `command` (its first word is looked for on PATH) with standard input closed, and
// waits for it.
ProgramRun run_program(const std::vector<std::string>& command);

}  // namespace kalmosa
