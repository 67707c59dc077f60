// The temporary rasters as the stages use them: the work file a reader writes
// ("pcxtemp.tmp"), the other temporary outputs, their row writes, and the hand-over that
// makes a finished raster the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "run/work_raster.hpp"

namespace kalmosa {

struct RunState;

// Creates "pcxtemp.tmp" as the output file; a failure ends the run with its report.
void create_work_file(RunState& run);

// Creates the temporary raster `name` as the output file (the one being written from now
// on); a failed creation is a run-time I/O failure.
void create_temp_output(RunState& run, const char* name);

// True when `name` is the file the input is open on: creating it would destroy the picture.
bool is_input_file(const RunState& run, const std::string& name);

// Writes one finished row to the output file; a failure ends the run with
// "Error occured when writing file <temp_name>!" and the file-error report.
void write_work_row(RunState& run, const std::uint8_t* row, std::size_t length);
// The same for `length` bytes of rows that stand at byte `position` of the output file.
void write_work_rows_at(RunState& run, std::int64_t position, const std::uint8_t* rows, std::size_t length);

// Closes the output and the input and makes the temporary raster `name` the input.
void make_temp_the_input(RunState& run, const char* name);

// Refuses a row longer than the 3000-byte row buffers.
void check_row_bytes(RunState& run, std::int64_t row_bytes);
[[noreturn]] void refuse_too_wide(RunState& run);

}  // namespace kalmosa
