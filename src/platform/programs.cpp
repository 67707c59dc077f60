/*
 * Runs a program to its end and gathers what it prints through one pipe. The pipe is drained until
 * end of file first, and only then is the child waited for and its status turned into one number.
 */
#include "platform/programs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace kalmosa {

ProgramRun run_program(const std::vector<std::string>& command) {
  ProgramRun result;
  if (command.empty()) return result;
  int pipe_fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the program; the copies dup2 makes at 1
  // and 2 lack the flag and survive.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // Reading comes before waitpid: a child that fills the pipe would block, and neither side would
  // go on.
  if (spawned == 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;
      }
    }
  }
  ::close(pipe_fds[0]);
  if (spawned != 0) return result;
  int status = 0;
  // A signal may interrupt the wait, which is then repeated. Death by signal 9 is reported as 137.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program that could not be executed ends with 127 in the spawned child.
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace kalmosa
