/*
 * Turns failed file operations into a ProgramEnd exception that unwinds the stages. The wrappers
 * pass a nonzero DOS code to io_failure, which reports it and throws through end_program, so their
 * callers continue only on success. Checked failures instead leave their code in run.io_code,
 * which report_file_error prints before the temporary rasters go.
 */
#include "run/stops.hpp"

namespace kalmosa {

int exit_status_of(StopKind kind, int io_code) {
  switch (kind) {
    case StopKind::normal:
      return 0;
    case StopKind::io_failure:
      // Code 5 exits with 5; a missing code (0) becomes kCodeUnknown.
      return io_code != 0 ? io_code : kCodeUnknown;
    case StopKind::file_error:
    case StopKind::refusal:
      break;
  }
  return 1;
}

const char* io_code_text(int code) {
  switch (code) {
    case 2:
      return "file not found";
    case 3:
      return "path not found";
    case 4:
      return "too many files open";
    case 5:
      return "file access denied";
    case 6:
      return "invalid file handle";
    case 12:
      return "invalid file access mode";
    case 15:
      return "invalid drive number";
    case 101:
      return "disk full";
    default:
      return "ask a zub guru";
  }
}

void report_file_error(RunState& run) {
  before_message(run);
  run.console.diagln("file-error ", run.io_code, " : ", io_code_text(run.io_code), "!");
  delete_temp_files(run);
}

void delete_temp_files(RunState& run) {
  // Closed first, as the output may still be open on one of these rasters; the close result is
  // ignored.
  run.output.close();
  run.temps.remove_all();
}

void end_program(RunState& run, StopKind kind, int io_code) {
  run.console.flush();
  throw ProgramEnd{kind, exit_status_of(kind, io_code)};
}

void io_failure(RunState& run, int code, const std::string& file) {
  before_message(run);
  run.console.diagln("I/O error ", code, " on file ", file, ", program aborted");
  end_program(run, StopKind::io_failure, code);
}

void io_check(RunState& run, int code, const DosFile& file) {
  if (code != 0) io_failure(run, code, file.path());
}

std::size_t read_block(RunState& run, DosFile& file, void* buffer, std::size_t n) {
  std::size_t count = 0;
  io_check(run, file.read(buffer, n, count), file);
  return count;
}

void read_exact(RunState& run, DosFile& file, void* buffer, std::size_t n) {
  // A short read passes read_block without error: 3 bytes of 4 asked end the run here.
  if (read_block(run, file, buffer, n) != n) io_failure(run, kCodeReadPastEnd, file.path());
}

void seek_file(RunState& run, DosFile& file, std::int64_t position) {
  io_check(run, file.seek(position), file);
}

std::int64_t file_size(RunState& run, DosFile& file) {
  std::int64_t bytes = 0;
  io_check(run, file.size(bytes), file);
  return bytes;
}

bool at_end(RunState& run, DosFile& file) {
  bool end = true;
  io_check(run, file.at_end(end), file);
  return end;
}

void close_file(RunState& run, DosFile& file) {
  // Copied before closing, so the message does not depend on what close leaves in the file object.
  std::string path = file.path();
  int code = file.close();
  if (code != 0) io_failure(run, code, path);
}

void write_unchecked(RunState& run, DosFile& file, const void* buffer, std::size_t n) {
  io_check(run, file.write(buffer, n), file);
}

void reopen_input(RunState& run, const std::string& path) {
  close_file(run, run.input);
  int code = run.input.open_read(path);
  // Names the new path, since the old file is already closed.
  if (code != 0) io_failure(run, code, path);
}

}  // namespace kalmosa
