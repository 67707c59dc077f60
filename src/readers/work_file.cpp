#include "readers/work_file.hpp"

#include "run/stops.hpp"

namespace kalmosa {

double grey_of_colour(double red, double green, double blue) {
  return ((red * 0.287) + (green * 0.589)) + (blue * 0.114);
}

void hand_over_work_file(RunState& run, std::int32_t row_length, int bits, HandOver style) {
  make_temp_the_input(run, kPcxTempName);
  run.picture.line_length = row_length;
  if (bits != 0) {
    run.picture.bits_per_sample = static_cast<std::int16_t>(bits);
    if (bits > 1) run.picture.grey = true;
  }
  check_row_bytes(run, row_length);
  // An aspect pair 0, 1 would insert a row before the first one and never again; an empty
  // row would never reach the end of the file (the driver refuses it).
  run.tall_pixels = style != HandOver::without_stretching && run.aspect_x != 0 &&
                    run.aspect_x + 1 == run.aspect_y && row_length > 0;
  run.picture.data_offset = 0;
}

}  // namespace kalmosa
