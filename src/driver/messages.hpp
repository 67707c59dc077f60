// How a run reports and how it ends: the file-error report with its table of texts, the
// deletion of the temporary files, the four ways of stopping, and the file operations
// whose failure is a run-time I/O error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/conversion.hpp"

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

// "file-error <code> : <text>!", then the temporary files are deleted.
void report_file_error(Conversion& run);
void delete_temp_files(Conversion& run);

[[noreturn]] void end_program(Conversion& run, StopKind kind, int io_code = 0);

// Stop 2: switches the screen to text, writes the lines and ends the run.
template <typename... Pieces>
[[noreturn]] void refuse(Conversion& run, const Pieces&... pieces) {
  set_display_mode(run, false);
  run.console.diagln(pieces...);
  end_program(run, StopKind::refusal);
}

// Stop 1: switches the screen to text, writes the context line, reports `io_code`,
// deletes the temporary files and ends the run.
template <typename... Pieces>
[[noreturn]] void fail_file(Conversion& run, const Pieces&... pieces) {
  set_display_mode(run, false);
  run.console.diagln(pieces...);
  report_file_error(run);
  end_program(run, StopKind::file_error);
}

// Stop 3: the one-line report of a run-time I/O failure; its code is the exit status.
[[noreturn]] void io_failure(Conversion& run, int code, const std::string& file);

// Unchecked file operations: a failure ends the run through io_failure.
void io_check(Conversion& run, int code, const DosFile& file);
std::size_t read_block(Conversion& run, DosFile& file, void* buffer, std::size_t n);
// Reads exactly n bytes; running out of file is code 100.
void read_exact(Conversion& run, DosFile& file, void* buffer, std::size_t n);
void seek_file(Conversion& run, DosFile& file, std::int64_t position);
std::int64_t file_size(Conversion& run, DosFile& file);
bool at_end(Conversion& run, DosFile& file);
void close_file(Conversion& run, DosFile& file);
void write_unchecked(Conversion& run, DosFile& file, const void* buffer, std::size_t n);
// Closes the input and opens it again for reading on `path` (a temporary file).
void reopen_input(Conversion& run, const std::string& path);

}  // namespace kalmosa
