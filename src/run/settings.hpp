// The parameters of a run: one field per option letter plus the picture file name. Filled
// once from the command line, then only read.
#pragma once

#include <cstdint>
#include <string>

namespace kalmosa {

// A halftone cell is at most 7 × 7 printer pixels: -u and -c above it are taken as 7.
inline constexpr int kMaxCellSide = 7;
// The sizes on paper are in millimetres, the resolutions in dots per inch.
inline constexpr double kMillimetresPerInch = 25.4;
// -m takes a width on paper of at most this many millimetres.
inline constexpr std::int16_t kWidestOnPaperMm = 200;
inline constexpr std::int16_t kHighestOnPaperMm = 280;

// How a grey picture becomes printer dots; each has its own files in processing/, a row of
// the option table that chooses it, and a line of the factory (make_halftone_method).
enum class HalftoneMethodKind : std::uint8_t {
  clustered_cells,  // every sample one level of the cell's clustered dots
  carried_error,    // -ky: each printed cell carries its rounding error to the next cells
};

struct Settings {
  std::string input_path;
  std::string tex_name_arg;
  bool tex_name_given = false;
  double h_resolution = 0;
  double v_resolution = 0;
  std::int16_t mapline_length = 0;
  bool show_on_screen = false;
  bool stretch_ega = true;
  bool invert_pixels = false;
  bool grey_pixels = false;
  bool write_pxl = false;
  bool white_light_grey = true;
  bool distribute_errors = true;
  bool separate_grey_dots = false;
  std::uint8_t repeat_h = 1;
  std::uint8_t repeat_v = 1;
  std::uint8_t grey_rect_width = 0;   // 1 to kMaxCellSide once the defaults are applied
  std::uint8_t grey_rect_height = 0;
  std::int16_t bits_per_sample = 8;
  std::uint8_t reduce_colours = 0;
  double gradation = 70.0;
  std::uint8_t gradation_area = 70;
  std::int16_t paper_width_mm = 0;
  std::int16_t paper_height_mm = 0;
  HalftoneMethodKind halftone_method = HalftoneMethodKind::clustered_cells;

  // The long options.
  // --folder=DIR: the macro file goes into DIR, the PK files into dpi<resolution>/, the
  // TFM files into the current folder, whatever the environment says.
  std::string output_folder;
  // --fit-width=MM: without -m and -n, a picture wider than MM at its own size is scaled
  // to that width.
  std::int16_t fit_width_mm = 0;
  // --width=MM, --height=MM: the size on paper to a fraction of a millimetre (as -m and -n
  // give it in whole ones, which they also hold, rounded, so that a size counts as given).
  double exact_width_mm = 0;
  double exact_height_mm = 0;
  // --texmf[=DIR]: the outputs go to their places in the TEXMF tree DIR (empty: TEXMFHOME).
  bool texmf = false;
  std::string texmf_folder;
  // --remove-local: files in the current folder that TeX would find before those written
  // into the TEXMF tree are removed.
  bool remove_local = false;
  // --keep-orientation: pictures are read as stored, whatever orientation their file gives.
  bool keep_orientation = false;
};

}  // namespace kalmosa
