// What the readers that write a work file share: the grey of a palette colour and the
// hand-over of the finished work file. The file itself and the byte reader are the run
// core's (run/raster_files.hpp).
#pragma once

#include <cstdint>

#include "readers/picture_target.hpp"
#include "run/raster_files.hpp"
#include "run/run.hpp"

namespace kalmosa {

struct RunState;

// Raw grey of a palette colour: ((R * 0.287) + (G * 0.589)) + (B * 0.114).
double grey_of_colour(double red, double green, double blue);

// The row buffers of a reader's call: a row as it is decoded, and its finished pixels.
struct ReaderRows {
  RowBuffer row{};
  RowBuffer pixels{};
};

// The common end of the GIF, PCX, IFF, BMP and IMG readers: the work file becomes the
// input. `bits` 0 keeps bits_per_sample and grey as they are.
void hand_over_work_file(RunState& run, std::int32_t row_length, int bits, HandOver style = HandOver::standard);

}  // namespace kalmosa
