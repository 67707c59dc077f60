/*
 * Wraps the file calls on run.input and run.output so that a failed work-file creation or row
 * write ends with a message naming run.temp_name, which both create functions set and the row
 * writes rely on.
 */
#include "run/raster_files.hpp"

#include <filesystem>

#include "run/stops.hpp"

namespace kalmosa {

void create_work_file(RunState& run) {
  run.io_code = run.temps.create(run.output, kWorkRasterName);
  // Set before the code is looked at, since the failure message prints this path.
  run.temp_name = run.temps.path_of(kWorkRasterName);
  if (run.io_code != 0) fail_file(run, "Unable to create ", run.temp_name, ", abort");
}

void create_temp_output(RunState& run, const char* name) {
  int code = run.temps.create(run.output, name);
  run.temp_name = run.temps.path_of(name);
  io_check(run, code, run.output);
}

bool is_input_file(const RunState& run, const std::string& name) {
  std::error_code ignored;
  // Compares the files themselves, so another spelling of the path or a link still matches; a name
  // that does not exist gives false.
  return run.input.is_open() && std::filesystem::equivalent(run.input.path(), name, ignored);
}

namespace {

void check_work_write(RunState& run, int code) {
  run.io_code = code;
  if (run.io_code != 0) fail_file(run, "Error occured when writing file ", run.temp_name, "!");
}

}  // namespace

void write_work_row(RunState& run, const std::uint8_t* row, std::size_t length) {
  check_work_write(run, run.output.write(row, length));
}

void write_work_rows_at(RunState& run, std::int64_t position, const std::uint8_t* rows, std::size_t length) {
  check_work_write(run, run.output.write_at(position, rows, length));
}

void make_temp_the_input(RunState& run, const char* name) {
  close_file(run, run.input);
  close_file(run, run.output);
  reopen_input(run, run.temps.path_of(name));
}

void check_row_bytes(RunState& run, std::int64_t row_bytes) {
  // A row that just fills the buffer passes: 3000 bytes are accepted, 3001 refused.
  if (row_bytes > kRowBufferBytes) refuse_too_wide(run);
}

void refuse_too_wide(RunState& run) { refuse(run, row_too_long_refusal()); }

}  // namespace kalmosa
