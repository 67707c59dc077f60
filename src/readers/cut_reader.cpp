// The CUT reader: 8-bit samples in run-length records, one per row. The file is either
// read in place record by record, or (by default) shrunk by 5/7 in height into
// "giftemp.tmp" to correct its aspect ratio.
#include <algorithm>
#include <cstdint>

#include "run/stops.hpp"
#include "run/raster_rows.hpp"
#include "readers/picture_output.hpp"
#include "readers/work_file.hpp"

namespace kalmosa {

namespace {

constexpr int kHeaderBytes = 8;

std::uint16_t header_word(const RunState& run, int offset) {
  return static_cast<std::uint16_t>(run.input_buffer[offset] | (run.input_buffer[offset + 1] << 8));
}

// Of every 7 rows, in groups of 3 and 4 taken in turn, 5 remain: the last two rows of a
// group are merged into their average.
void shrink_rows(RunState& run, PictureTarget& target) {
  PictureInfo& p = run.picture;
  const std::size_t width = static_cast<std::size_t>(p.width);
  run.console.sayln("Shrinking the CUT picture because of odd aspect ratio");
  target.create_raster(Raster::shrunk_cut);

  ReaderRows buffers;
  int period = 2;
  int counter = 0;
  start_raster_rows(run);
  for (std::int32_t row = 0; row < p.rows; ++row) {
    read_raster_row(run);
    // A header that promises more rows than the file holds would make a large file of zeros.
    if (run.samples.row_length == 0)
      refuse(run, "kalmosa: File too short: bitmap ends after ", row, " of ", p.rows, " rows!");
    for (std::size_t i = 0; i < width; ++i) buffers.pixels[i] = read_sample(run);
    ++counter;
    if (counter < period) {
      target.put_rows(buffers.pixels.data(), width);
    } else if (counter == period) {
      std::copy_n(buffers.pixels.begin(), width, buffers.row.begin());
    } else {
      for (std::size_t i = 0; i < width; ++i)
        buffers.row[i] = static_cast<std::uint8_t>((buffers.row[i] + buffers.pixels[i]) / 2);
      target.put_rows(buffers.row.data(), width);
      counter = 0;
      period = period == 2 ? 3 : 2;
    }
    next_record_length(run);
  }

  target.hand_over(p.width, 8, HandOver::shrunk_cut);
}

}  // namespace

void read_cut_picture(RunState& run) {
  ConversionTarget target(run);
  PictureInfo& p = run.picture;
  if (run.input_source.read(run.input_buffer.data(), kHeaderBytes) < kHeaderBytes)
    refuse(run, "CUT file too small!");

  p.width = header_word(run, 0);
  p.rows = header_word(run, 2);
  p.max_grey = 15;
  p.first_record_length = header_word(run, 6) + 2;
  p.bits_per_sample = 8;
  p.cut_records = true;
  p.grey = true;

  // One sample is one byte, and the rows are decoded into the 3000-byte row buffers.
  if (p.width < 1) refuse(run, "Width not correct!");
  check_row_bytes(run, p.width);
  target.hand_over_in_place(kHeaderBytes);
  // Refuses a first record that does not fit input_buffer before anything is written.
  start_raster_rows(run);

  if (run.settings.stretch_ega) shrink_rows(run, target);
}

}  // namespace kalmosa
