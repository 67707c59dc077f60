// How a run reports and how it ends: the file-error report with its table of texts, the
// removal of the temporary rasters, the four ways of stopping, and the file operations
// whose failure is a run-time I/O error. Stages only throw; the driver turns the end into
// the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/run.hpp"

namespace kalmosa {

enum class StopKind {
  file_error,  // a checked file operation failed: context line, file-error report
  refusal,     // the picture or the parameters are refused
  io_failure,  // an unchecked file operation failed: one-line report, its code as exit status
  normal,      // the normal end, and the 'q' key of the grey preview
};

// Thrown to end the run; the driver turns it into the exit status.
struct ProgramEnd {
  StopKind kind;
  int exit_status;
};

int exit_status_of(StopKind kind, int io_code);

// The text of a DOS result code in the file-error report.
const char* io_code_text(int code);

// "file-error <code> : <text>!", then the temporary rasters are removed.
void report_file_error(RunState& run);
void delete_temp_files(RunState& run);

// Lets the preview switch to text before a message.
inline void before_message(RunState& run) {
  if (run.before_message) run.before_message();
}

[[noreturn]] void end_program(RunState& run, StopKind kind, int io_code = 0);

// A refusal: switches the screen to text, writes the lines and ends the run.
template <typename... Pieces>
[[noreturn]] void refuse(RunState& run, const Pieces&... pieces) {
  before_message(run);
  run.console.diagln(pieces...);
  end_program(run, StopKind::refusal);
}

// A refusal followed by a `kalmosa: hint:` line.
template <typename... Pieces>
[[noreturn]] void refuse_with_hint(RunState& run, std::string_view hint, const Pieces&... pieces) {
  before_message(run);
  run.console.diagln(pieces...);
  run.console.diagln(hint);
  end_program(run, StopKind::refusal);
}

// A checked file failure: switches the screen to text, writes the context line, reports `io_code`,
// deletes the temporary files and ends the run.
template <typename... Pieces>
[[noreturn]] void fail_file(RunState& run, const Pieces&... pieces) {
  before_message(run);
  run.console.diagln(pieces...);
  report_file_error(run);
  end_program(run, StopKind::file_error);
}

// A run-time I/O failure: the one-line report of a run-time I/O failure; its code is the exit status.
[[noreturn]] void io_failure(RunState& run, int code, const std::string& file);

// Unchecked file operations: a failure ends the run through io_failure.
void io_check(RunState& run, int code, const DosFile& file);
std::size_t read_block(RunState& run, DosFile& file, void* buffer, std::size_t n);
// Reads exactly n bytes; running out of file is code 100.
void read_exact(RunState& run, DosFile& file, void* buffer, std::size_t n);
void seek_file(RunState& run, DosFile& file, std::int64_t position);
std::int64_t file_size(RunState& run, DosFile& file);
bool at_end(RunState& run, DosFile& file);
void close_file(RunState& run, DosFile& file);
void write_unchecked(RunState& run, DosFile& file, const void* buffer, std::size_t n);
// Closes the input and opens it again for reading on `path` (a temporary file).
void reopen_input(RunState& run, const std::string& path);

}  // namespace kalmosa
