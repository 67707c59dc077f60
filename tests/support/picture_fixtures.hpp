// Palette pictures for the reader tests: PPM sources for the encoders (netpbm,
// ImageMagick, Pillow), the work file an independent decoder says a picture should give,
// and a reader run in-process on a fresh conversion.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "readers/decoders.hpp"
#include "run/run.hpp"

namespace kalmosa::testing {

struct Rgb {
  std::uint8_t r, g, b;
};

// n distinct colours, none of them grey, in no particular order of brightness.
std::vector<Rgb> colour_palette(int n);

// A binary PPM whose pixel (x, y) is palette[pick(x, y) % palette size].
void write_ppm(const std::string& path, int width, int height, const std::vector<Rgb>& palette,
               const std::function<int(int, int)>& pick);

// A shell command line (an encoder); true when it exits with status 0.
bool encode(const std::string& command);

// The rows that the GIF or PCX `picture` should give in its work file, before stretching,
// worked out by tests/support/work_file_oracle.py (Pillow decodes, the grey rules and the
// packing are applied there).
struct ExpectedWorkFile {
  bool ok = false;
  std::string error;  // the oracle's output when it failed
  std::vector<std::uint8_t> rows;
  int line_length = 0;
  int bits = 0;
  int row_count = 0;
};
ExpectedWorkFile expected_work_file(const std::string& picture, int white_bit = 1);

// What a reader left behind.
struct ReaderOutcome {
  int exit_status = 0;  // 0 when the reader returned, else the stop's exit status
  std::string console;
  PictureInfo picture;
  std::uint8_t aspect_x = 0, aspect_y = 0;
  bool pcxtemp_made = false, giftemp_made = false;  // the run's temporary rasters left
  std::string raster_path;           // the file the input is open on: a temporary raster's name, or the picture
  std::vector<std::uint8_t> raster;  // its bytes
};

// Opens `picture` as the input of a fresh conversion with default settings (which
// `adjust` may change) and reads it with `reader` as the driver does, then runs the
// stretching the driver runs after it, in the current directory.
ReaderOutcome run_reader(const std::string& picture, Decoder reader, const std::function<void(RunState&)>& adjust = {});

// Runs the built program on a picture file `name` holding `bytes`, in the current
// directory, and expects its exit status and a piece of its console text.
void expect_program_stop(const std::string& name, const std::vector<std::uint8_t>& bytes, int exit_status,
                         const std::string& message);

}  // namespace kalmosa::testing
