// Grey analysis of a picture before it is halftoned: the range of samples it uses, the
// -b suggestion, and the tables that turn a sample into a halftone level (stretch,
// inversion, gradation, level map, rounding error, the few-greys rule, screen greys),
// with the smoothing tables built from them.
#pragma once

#include <array>
#include <cstdint>

#include "run/cell_grid.hpp"

namespace kalmosa {

struct RunState;

// Halftoning writes at most kMaxDotRowBytes an output row, so at u = 1 up to 8 times as
// many samples a row, more than the bytes of the other row buffers when the samples have
// fewer than 8 bits.
inline constexpr int kGreySamplesPerRow = kMaxDotRowBytes * 8;
// One row of samples as halftoning and scaling work on it.
using GreyRow = std::array<std::uint8_t, kGreySamplesPerRow>;

struct GreyTables {
  std::uint8_t sample_min = 255;
  std::uint8_t sample_max = 0;
  int grey_max = 0;             // 2^x - 1; N once the few-greys rule has remapped the tables
  double stretch_factor = 0;    // F1
  double level_factor = 0;      // F2, N / (2^x - 1)
  std::array<std::uint8_t, 256> grey_map{};     // sample -> grey value, 0 black .. grey_max white
  std::array<std::uint8_t, 256> level_map{};    // grey value -> level, 0 white .. N
  std::array<std::int16_t, 256> level_error{};  // rounding error of level_map, hundredths of a level
  std::array<std::uint8_t, 256> screen_grey{};  // level -> preview grey, 15 white .. 0
  bool remapped = false;
  // The smoothing tables, index d + 255 and e + 255 for d, e = -255..255.
  std::array<std::int16_t, 511> half_diff{};
  std::array<std::int16_t, 511> correction{};
  std::array<std::int16_t, 256> scaled_sample{};
};

// Reads the next row or record of the raster source and puts its first `sample_count`
// samples into `row`.
void read_grey_row(RunState& run, GreyRow& row, int sample_count);

// Reads the whole raster once for its smallest and largest sample, refuses a picture
// without samples or with one value only, and suggests a -b value.
void scan_grey_range(RunState& run, GreyTables& tables, int level_count, int sample_count);

// Fills the tables from the scan; the inversion moves into the grey map, so afterwards
// the picture reads as not inverted, with white 0xFF and 1.
void build_grey_tables(RunState& run, GreyTables& tables, int level_count);

// half_diff, correction and scaled_sample of the smoothing, from the finished tables.
void build_smoothing_tables(RunState& run, GreyTables& tables);

}  // namespace kalmosa
