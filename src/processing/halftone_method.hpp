// The seam between the halftoning frame and its methods. The frame (halftone_picture)
// reads the grey rows, builds the cell and the grey tables, buffers the dot rows into the
// font temporary file, draws the preview and handles the quit key; a method says how
// large its output is and turns one row of samples into dot rows.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "processing/grey_analysis.hpp"
#include "processing/halftone_cell.hpp"
#include "run/cell_grid.hpp"
#include "run/settings.hpp"

namespace kalmosa {

// The transparent pixels of the row being halftoned: flags[i] is 1 where sample i is paper,
// whose cells get no dot at all (level kPaperLevel), whatever its grey and -w say.
struct PaperRow {
  const std::uint8_t* flags = nullptr;  // w flags
  bool any = false;                     // false for a row without paper
};

// What a method is given once the tables exist; it stays valid until the last row.
struct HalftoneSetup {
  const Settings& settings;
  const HalftoneCell& cell;           // u, c, N, the four pattern tables, the white dot
  const GreyTables& tables;           // the grey analysis and the smoothing tables
  const std::uint8_t* sample_level;   // level_map[grey_map[s]] for s = 0..255
  std::int32_t sample_count;          // w, even
  std::int32_t out_width;             // pixels of one output row
  std::int32_t out_row_bytes;
  // nullptr for every picture without transparent pixels; else refreshed by the frame
  // before each row.
  const PaperRow* paper = nullptr;
};

// The frame's output: one call is one output row of out_row_bytes bytes, 1 = paper.
class DotRows {
 public:
  virtual ~DotRows() = default;
  virtual void append(const std::uint8_t* row) = 0;
};

class HalftoneMethod {
 public:
  virtual ~HalftoneMethod() = default;
  // The size of the dot rows for `samples` samples a row (even) and `rows` picture rows.
  virtual HalftonedSize output_size(const Settings& s, std::int64_t samples, std::int64_t rows) const = 0;
  virtual void begin(const HalftoneSetup& setup) = 0;
  // `samples`: the w samples of one picture row as read (before the few-greys remap and
  // any smoothing). Appends every output row of this picture row (repeat_v × c cell rows,
  // plus the separator rows of -s). Leaves in samples[i] the level drawn for sample i
  // (0..N, or kPaperLevel for paper), from which the frame draws the preview; the frame reads them only when the
  // preview is shown (settings.show_on_screen), so a method may skip that otherwise.
  virtual void halftone_row(std::uint8_t* samples, DotRows& out) = 0;
};

// The one place a method is chosen, by settings.halftone_method.
std::unique_ptr<HalftoneMethod> make_halftone_method(const Settings& settings);
// Every method the factory makes.
std::span<const HalftoneMethodKind> halftone_methods();

}  // namespace kalmosa
