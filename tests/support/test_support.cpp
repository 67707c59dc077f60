/*
 * Gives the tests their surroundings: a scratch current directory, whole-file reads and writes,
 * and ways to run the program. In-process runs go through TestConversion, which holds the console,
 * environment and run state; external runs fork, connect pipes, replace the child through
 * exec_command and collect its status through wait_for. Paths are mostly relative, so a ScratchDir
 * normally has to exist before files are written or commands started. The current directory
 * belongs to the whole process, so nested ScratchDir objects must end in reverse order.
 */
#include "support/test_support.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <stdexcept>

#include "driver/driver.hpp"
#include "driver/command_line.hpp"
#include "driver/formats.hpp"
#include "run/stops.hpp"

namespace kalmosa::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  previous_ = fs::current_path().string();
  std::string pattern = (fs::temp_directory_path() / "kalmosa-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable copy with its own terminating null.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
  fs::current_path(path_);
}

ScratchDir::~ScratchDir() {
  // The old directory is restored before the scratch folder is removed, and errors go into a code
  // that is ignored, because an exception must not leave a destructor.
  std::error_code ignored;
  fs::current_path(previous_, ignored);
  fs::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, the same as an empty file; use file_exists
  // to tell them apart.
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> leftover_temporaries(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    // The last seven characters are a dot and six more, and the name before them must not be
    // empty: ".a.XXXXXX" has 9 characters, with its second dot at index 2. A folder that cannot be
    // opened yields an empty list.
    const bool staged = name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.';
    if (name.rfind("kalmosa-", 0) == 0 || staged) found.push_back(name);
  }
  return found;
}

TestConversion::TestConversion(double dpi, std::map<std::string, std::string> variables)
    : TestConversion(std::move(variables)) {
  run.settings.input_path = "pict";
  run.settings.h_resolution = dpi;
  run.settings.v_resolution = dpi;
  // The names and the character cell are derived from the settings, so both calls must follow the
  // assignments above.
  derive_names(run);
  compute_max_char_size(run);
}

bool TestConversion::start(const std::vector<std::string>& parameters) {
  try {
    // Options from an earlier start must not carry over; only the settings are reset, not the rest
    // of the run state.
    run.settings = Settings{};
    parse_command_line(run, parameters);
    describe_picture(run);
    settle_cells(run);
  } catch (const ProgramEnd&) {
    return false;
  }
  return true;
}

bool file_exists(const std::string& path) { return fs::exists(path); }

bool set_unwritable(const std::string& path, bool unwritable) {
  if (::geteuid() != 0) {
    // A folder keeps its execute bit, without which the files inside could not be reached. The
    // whole mode is replaced, so giving write permission back restores the owner's rights but not
    // those of group or others.
    const fs::perms readable = fs::is_directory(path) ? fs::perms::owner_read | fs::perms::owner_exec
                                                      : fs::perms::owner_read;
    fs::permissions(path, unwritable ? readable : readable | fs::perms::owner_write);
    return true;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // Only the immutable bit changes; the other flags are written back as read. Undo this before
    // the enclosing ScratchDir ends, as its removal would fail silently on an immutable file.
    flags = unwritable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

RunResult run_in_process(const std::vector<std::string>& parameters,
                         const std::map<std::string, std::string>& environment,
                         const std::string& console_input) {
  TestConversion t(environment);
  // The console reads from this stream, so the text has to be in place before the run starts.
  t.input.str(console_input);
  RunResult result;
  result.exit_status = run_kalmosa(t.run, parameters);
  result.output = t.console.captured();
  return result;
}

void exec_command(const std::vector<std::string>& command, const std::map<std::string, std::string>& environment) {
  // These are added to the inherited environment, replacing variables of the same name. A PATH
  // given here also decides where execvp looks for the command.
  for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  // Reached only when execvp fails. _Exit skips the exit handlers and stream buffers copied from
  // the parent test process; 127 is the shell's status for a command not found.
  std::_Exit(127);
}

int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A process killed by SIGKILL, signal 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RunResult run_command(const std::vector<std::string>& command,
                      const std::map<std::string, std::string>& environment, const std::string& input) {
  RunResult result;
  int out_pipe[2];
  int in_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(in_pipe) != 0) return result;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(out_pipe[1], 2);
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    exec_command(command, environment);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The input is small; write it all, then read the output to its end.
  std::size_t written = 0;
  // A write to a pipe may take only part of the data, so the loop continues from where the last
  // one stopped.
  while (written < input.size()) {
    ssize_t n = ::write(in_pipe[1], input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(in_pipe[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out_pipe[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(n));
  ::close(out_pipe[0]);
  // Waiting comes after the output is drained: a child blocked on a full pipe would never exit.
  result.exit_status = wait_for(pid);
  return result;
}

RunResult run_kalmosa_binary(const std::vector<std::string>& parameters,
                             const std::map<std::string, std::string>& environment,
                             const std::string& console_input) {
  std::vector<std::string> command{KALMOSA_BINARY};
  command.insert(command.end(), parameters.begin(), parameters.end());
  return run_command(command, environment, console_input);
}

StreamResult run_command_streams(const std::vector<std::string>& command,
                                 const std::map<std::string, std::string>& environment, const std::string& input,
                                 int seconds) {
  StreamResult result;
  int out_pipe[2];
  int err_pipe[2];
  int in_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0 || ::pipe(in_pipe) != 0) return result;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    exec_command(command, environment);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (!input.empty()) {
    ssize_t n = ::write(in_pipe[1], input.data(), input.size());
    (void)n;
  }
  ::close(in_pipe[1]);
  // One deadline covers the whole run; each round gives poll only the time left, so a child that
  // keeps printing cannot extend it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up also sets revents, so a closed stream reaches the read below, which returns 0
      // and retires the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  // After a timeout or a poll error some pipes are still open here.
  for (pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  // The child is reaped even after the kill, which leaves no zombie and normally reports 137.
  result.exit_status = wait_for(pid);
  return result;
}

std::string loaded_libraries(const std::string& picture) {
  // The order of the redirections matters: standard error is sent to the pipe first, then standard
  // output is dropped, so grep sees only the loader's lines and messages. The shell parses the
  // picture's name, so it must hold no spaces or special characters.
  return run_command({"sh", "-c", std::string("LD_DEBUG=files ") + KALMOSA_BINARY + " -fpict " + picture +
                                      " 2>&1 >/dev/null | grep 'file=' || true"})
      .output;
}

bool have_program(const std::string& name) {
  // The shell only looks the name up; the program itself is not run.
  return run_command({"sh", "-c", "command -v " + name + " >/dev/null"}).exit_status == 0;
}

std::string source_path(const std::string& relative) { return std::string(KALMOSA_SOURCE_DIR) + "/" + relative; }

std::string formats_hint_line() {
  const std::span<const PictureFormat> formats = picture_formats();
  std::string list;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const PictureFormat& format = formats[i];
    std::string lower = format.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string named = format.name;
    if (format.letter_case != LetterCase::lower_or_upper || format.extensions != lower) {
      // Extensions are separated by single spaces in the table: "tif tiff" becomes "tif, tiff".
      // The search resumes two characters on, past the space just inserted, which would otherwise
      // be found again.
      std::string extensions = format.extensions;
      for (std::string::size_type at = 0; (at = extensions.find(' ', at)) != std::string::npos; at += 2)
        extensions.replace(at, 1, ", ");
      named += " (" + extensions + ")";
    }
    // Three names join as "A, B and C"; a single one stands alone, since the first-entry case is
    // tested before the last.
    list += (i == 0 ? "" : i + 1 == formats.size() ? " and " : ", ") + named;
  }
  return "kalmosa: hint: pictures are read from " + list +
         " files, chosen by the extension; any other file is a headerless bitmap, which needs -l with the length of "
         "its rows in bytes\n";
}

}  // namespace kalmosa::testing
