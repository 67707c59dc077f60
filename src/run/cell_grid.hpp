// The grid of printed cells a grey picture becomes, and so the size of the halftoned
// picture: every sample a cell of u × c printer pixels; with -s a one-pixel gap after every
// second cell of a row and a separator row after every second row of cells; with -r every
// cell printed twice across and every row of cells twice down. Halftoning prints it; the
// refusal from a picture's header and the scaling to a size on paper predict it with these
// same functions.
#pragma once

#include <cstdint>
#include <string>

#include "run/settings.hpp"

namespace kalmosa {

// The longest row of printer pixels the halftoning writes.
inline constexpr int kMaxDotRowBytes = 1280;
inline const std::string kHalftoneRowTooLong =
    "Only up to " + std::to_string(kMaxDotRowBytes) + " bytes in one row allowed!";

struct RunState;

// The refusal of a halftoned row longer than kMaxDotRowBytes, with its way out: both lines,
// whether the picture's header or the halftoning finds it; ends the run.
[[noreturn]] void refuse_long_dot_rows(RunState& run);

// The size of a halftoned picture: rows of 1-bit printer pixels.
struct HalftonedSize {
  std::int64_t width = 0;  // pixels of a row
  std::int64_t row_bytes = 0;
  std::int64_t rows = 0;
};

struct CellGrid {
  int cell_width = 1;   // u
  int cell_height = 1;  // c
  bool gaps = false;    // -s
  int repeat_h = 1;     // -r
  int repeat_v = 1;

  // The samples of a row of `width` that are printed: an odd last one is dropped, so that
  // every pair of cells has its gap.
  static std::int64_t printed_samples(std::int64_t width) { return width - width % 2; }

  // The picture of `rows` rows of `samples` printed samples each (an even number).
  HalftonedSize size(std::int64_t samples, std::int64_t rows) const;

  // Printer pixels one sample takes across and down, gaps and repetitions included, as
  // the scaling plans a size on paper.
  double across_per_sample() const { return (cell_width + (gaps ? 0.5 : 0.0)) * repeat_h; }
  double down_per_sample() const { return (cell_height + (gaps ? 0.5 : 0.0)) * repeat_v; }
};

// The grid of the settings' cell, gaps and repetitions.
CellGrid cell_grid(const Settings& s);

// Whether the halftoning's rows hold a row of `row_bytes` bytes.
inline bool dot_row_fits(std::int64_t row_bytes) { return row_bytes <= kMaxDotRowBytes; }

}  // namespace kalmosa
