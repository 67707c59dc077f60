// Helpers of the test suite: scratch folders, files, in-process runs, runs of the built
// program and of the TeX tools.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/font_work.hpp"
#include "run/display.hpp"
#include "run/run.hpp"

namespace kalmosa::testing {

// A conversion in-process, with only the environment variables given, whose console
// collects the messages (and reads its line from `input`); the one run holder of the tests.
struct TestConversion {
  explicit TestConversion(std::map<std::string, std::string> variables = {}) : env(std::move(variables)) {}
  // Named "pict" at `dpi` dots per inch both ways, with the names and the character cell
  // the driver derives from those, for the font writers without a picture.
  explicit TestConversion(double dpi, std::map<std::string, std::string> variables = {});

  // The driver's steps before halftoning and the font stages, on the given parameters:
  // the command line, the picture read (or a pure bitmap described), the names, the
  // character cell and the geometry. False when the run ended there.
  bool start(const std::vector<std::string>& parameters);

  std::istringstream input;
  Console console{&input};
  Environment env;
  RunState run{console, env};
  FontWork fw;        // the font stages' own state
  NoDisplay display;  // no screen
};

// The hint after "Width not correct!" for a picture whose extension no reader knows, with
// every format of the table: by its name, and its extensions in brackets unless its one
// extension, written in either case, is its name.
std::string formats_hint_line();

// What a run may leave in `folder` by mistake: private folders of temporary rasters
// ("kalmosa-…") and outputs not yet put in place ("." + name + ".XXXXXX").
std::vector<std::string> leftover_temporaries(const std::string& folder);

// A fresh folder that is the current directory while the object lives.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
void write_text(const std::string& path, const std::string& text);
std::vector<std::uint8_t> read_file(const std::string& path);
std::string read_text(const std::string& path);
bool file_exists(const std::string& path);
// Makes the folder or file `path` unwritable, also for root (which writes wherever the
// permissions say no, but not in an immutable folder or file), or gives it back; false
// where neither works.
bool set_unwritable(const std::string& path, bool unwritable);

struct RunResult {
  int exit_status = -1;
  std::string output;  // the console
};

// A whole conversion in-process, with the given environment variables only.
RunResult run_in_process(const std::vector<std::string>& parameters,
                         const std::map<std::string, std::string>& environment = {},
                         const std::string& console_input = "");

// The built kalmosa binary in the current directory.
RunResult run_kalmosa_binary(const std::vector<std::string>& parameters,
                             const std::map<std::string, std::string>& environment = {},
                             const std::string& console_input = "");

// In a forked child: sets the environment variables and runs the command; never returns.
[[noreturn]] void exec_command(const std::vector<std::string>& command,
                               const std::map<std::string, std::string>& environment);
// Waits for the process; its exit status, or 128 + the signal that ended it.
int wait_for(pid_t pid);

// Any command; standard output and standard error together.
RunResult run_command(const std::vector<std::string>& command,
                      const std::map<std::string, std::string>& environment = {},
                      const std::string& input = "");

// Standard output and standard error of a run, each on its own, and how it ended.
struct StreamResult {
  int exit_status = -1;
  std::string out;
  std::string err;
  bool timed_out = false;  // killed after `seconds`
};

// Any command with its two output streams kept apart; killed when it runs longer than
// `seconds`.
StreamResult run_command_streams(const std::vector<std::string>& command,
                                 const std::map<std::string, std::string>& environment = {},
                                 const std::string& input = "", int seconds = 60);

// The libraries the dynamic loader says it loaded (its LD_DEBUG=files lines) while the built
// kalmosa converts `picture` in the current directory.
std::string loaded_libraries(const std::string& picture);

// True when the program is on PATH.
bool have_program(const std::string& name);

// Path of a file under the source tree (fixtures, examples).
std::string source_path(const std::string& relative);

}  // namespace kalmosa::testing
