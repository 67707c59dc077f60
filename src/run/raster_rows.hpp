// Reading the raster source row by row, and the next sample of the current row: packed
// samples of 1 to 8 bits, or the run-length records of a CUT file read in place.
#pragma once

#include <cstdint>

namespace kalmosa {

struct RunState;

// Seeks the input to data_offset and sets the length of the first row or record.
void start_raster_rows(RunState& run);
// Reads the next row or record into input_buffer and resets the sample reader. Bytes the
// file does not have read as 0.
void read_raster_row(RunState& run);
// In run-length mode: the next record's length from the length word that ends this one.
void next_record_length(RunState& run);

// Resets the sample reader at the start of a row already in input_buffer.
void reset_sample_reader(RunState& run);
// The next sample of the row in input_buffer. Bytes beyond the row read as 0.
std::uint8_t read_sample(RunState& run);

// The first `count` samples of the row in input_buffer into `out`, one byte each, as
// read_sample takes them one by one from the start of the row; packed rows in bulk.
void take_row_samples(RunState& run, std::uint8_t* out, int count);

}  // namespace kalmosa
