#include "run/raster_rows.hpp"

#include "run/cut_records.hpp"
#include "run/stops.hpp"

namespace kalmosa {

namespace {

std::uint8_t row_byte(const RunState& run, std::uint32_t index) {
  return index < static_cast<std::uint32_t>(run.samples.row_length) ? run.input_buffer[index] : 0;
}

void check_record_length(RunState& run, std::int32_t length) {
  if (length > kLongestCutRecord) refuse(run, cut_record_too_long_refusal());
}

}  // namespace

void start_raster_rows(RunState& run) {
  seek_file(run, run.input, run.picture.data_offset);
  if (run.picture.cut_records) {
    run.samples.record_length = run.picture.first_record_length;
    check_record_length(run, run.samples.record_length);
  } else {
    run.samples.record_length = run.picture.row_bytes;
  }
}

void read_raster_row(RunState& run) {
  std::int32_t wanted = run.samples.record_length;
  if (wanted < 0) wanted = 0;
  if (wanted > kRowBufferBytes) wanted = kRowBufferBytes;
  std::size_t count = read_block(run, run.input, run.input_buffer.data(), static_cast<std::size_t>(wanted));
  run.samples.record_length = static_cast<std::int32_t>(count);
  run.samples.row_length = static_cast<std::int32_t>(count);
  reset_sample_reader(run);
}

void next_record_length(RunState& run) {
  run.samples.record_length = next_cut_record_length(run.input_buffer.data(), run.samples.row_length);
  check_record_length(run, run.samples.record_length);
}

void reset_sample_reader(RunState& run) {
  run.samples.sample_pos = 0;
  run.samples.run_count = 0;
}

std::uint8_t read_sample(RunState& run) {
  SampleReader& s = run.samples;
  if (run.picture.cut_records) {
    CutRecordPlace at{s.sample_pos, s.run_count};
    const std::uint8_t v = next_cut_sample(run.input_buffer.data(), s.row_length, at);
    s.sample_pos = at.sample_pos;
    s.run_count = at.run_count;
    return v;
  }
  const unsigned x = static_cast<unsigned>(run.picture.bits_per_sample);
  const std::uint32_t a = s.sample_pos;
  s.sample_pos = static_cast<std::uint16_t>(a + x);
  const std::uint32_t e = a + x - 1;
  const unsigned first = row_byte(run, a / 8);
  const unsigned last = row_byte(run, e / 8);
  const unsigned sa = a % 8;
  const unsigned se = (e + 1) % 8;
  unsigned v;
  if (a / 8 == e / 8) {
    v = ((first << sa) & 0xFF) >> sa;
    if (se > 0) v >>= 8 - se;
  } else {
    v = (((first << sa) & 0xFF) >> (sa - se)) | (last >> (8 - se));
  }
  return static_cast<std::uint8_t>(v);
}

}  // namespace kalmosa
