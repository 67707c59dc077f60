// Aspect-ratio stretching: a work file made for a screen with tall pixels gets one extra
// row after every n rows, the average of its neighbours where the samples allow it.
#include <cstring>

#include "run/stops.hpp"
#include "processing/processing.hpp"
#include "run/raster_files.hpp"

namespace kalmosa {

namespace {

// Builds the inserted row in `kept` from the kept row and the current one.
void average_rows(std::uint8_t* kept, const std::uint8_t* current, std::size_t length, int bits) {
  if (bits == 8) {
    for (std::size_t i = 0; i < length; ++i) kept[i] = static_cast<std::uint8_t>((kept[i] + current[i]) / 2);
  } else if (bits == 4) {
    for (std::size_t i = 0; i < length; ++i) {
      int high = ((kept[i] >> 4) + (current[i] >> 4)) / 2;
      int low = ((kept[i] & 15) + (current[i] & 15)) / 2;
      kept[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
  }
  // Any other depth: the inserted row repeats the row before it.
}

}  // namespace

void stretch_rows(RunState& run) {
  run.console.sayln("Stretching the picture because of odd aspect ratio");
  std::uint32_t counter = 0;
  create_temp_output(run, kSecondRasterName);

  const std::uint32_t n = run.aspect_x;
  const std::size_t length = static_cast<std::size_t>(run.picture.line_length);
  const int bits = run.picture.bits_per_sample;
  std::uint8_t* current = run.input_buffer.data();
  RowBuffer kept_row;
  std::uint8_t* kept = kept_row.data();

  while (!at_end(run, run.input)) {
    read_exact(run, run.input, current, length);
    if (counter == n) {
      average_rows(kept, current, length, bits);
      write_work_row(run, kept, length);
      counter = 0;
    }
    ++counter;
    if (counter == n) std::memcpy(kept, current, length);
    write_work_row(run, current, length);
  }

  make_temp_the_input(run, kSecondRasterName);
  run.picture.data_offset = 0;
  run.picture.cut_records = false;
  run.temps.remove(kWorkRasterName);
}

}  // namespace kalmosa
