// The record of one conversion that every stage reads and the driver owns: the settings,
// the description of the current raster source and the file open on it, the names, the
// private temporary rasters and the outputs waiting to be put in place. What a single stage
// needs for itself (tables, buffers, font layout, the preview) belongs to that stage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/console.hpp"
#include "platform/dos_file.hpp"
#include "platform/environment.hpp"
#include "run/paper_mask.hpp"
#include "run/picture_info.hpp"
#include "run/row_buffer.hpp"
#include "run/settings.hpp"
#include "run/staged_outputs.hpp"
#include "run/temp_files.hpp"
#include "run/work_raster.hpp"

namespace kalmosa {

// The letters of the fonts: the driver's names are cased with them, the font files named.
inline constexpr char kUpperFontLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr char kLowerFontLetters[] = "abcdefghijklmnopqrstuvwxyz";

// Names of the temporary rasters inside the run's private folder: the work raster a reader
// writes, and the second raster, which stretching and the CUT reader's shrinking make of the
// picture (scaling writes whichever of the two is free).
inline constexpr const char* kWorkRasterName = "pcxtemp.tmp";
inline constexpr const char* kSecondRasterName = "giftemp.tmp";

// State of read_sample and of the row-by-row reading of the raster source.
struct SampleReader {
  std::uint16_t sample_pos = 0;
  std::uint8_t run_count = 0;
  std::int32_t record_length = 0;  // L: bytes of the next row or record to read
  std::int32_t row_length = 0;     // bytes of the current row actually in input_buffer
};

struct RunState {
  RunState(Console& console, const Environment& environment);
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  Console& console;
  const Environment& env;

  Settings settings;
  PictureInfo picture;

  // Names of the output and of the font temporary file.
  std::string font_name;       // upper case, at most 7 characters
  std::string tex_name;        // the same in lower case
  std::string font_temp_name;  // tex_name + ".tmp": the halftoned picture kept after the q key
  std::string temp_name;       // path of the temporary raster being written, for the messages

  // What the macro file records of the conversion: the parameters as given (one space
  // between them), and the picture's name as asked for, before it was cut to length.
  std::string parameters_text;
  std::string asked_name;
  // --fit-width scaled the picture down.
  bool fitted_to_width = false;

  // Started as rkalmosa: pictures only from the current folder and below, outputs only
  // there, no folders from the environment (a TeX document may run it in restricted shell
  // escape).
  bool restricted = false;

  std::int32_t max_char_width = 0;
  std::int32_t max_char_height = 0;

  // The pixel aspect a reader found (n, n + 1 asks for stretching).
  std::uint8_t aspect_x = 0;
  std::uint8_t aspect_y = 0;
  // Set by a reader whose work file was made for a screen with tall pixels: the driver
  // stretches it next unless -en.
  bool tall_pixels = false;
  // The transparent pixels a PNG or TIFF reader found: the halftoning leaves them paper.
  PaperMask paper;

  // Whether a reader may refuse the picture by its size before decoding it: not when a
  // refusal after reading (the name) would come first.
  bool refuse_by_size = true;

  // Result of the last checked file operation (0 = success).
  int io_code = 0;

  // The raster source, always open on the current picture data, and the one output file.
  DosFile input;
  DosFile output;

  // The raster source's reading state: the current row of read_raster_row and read_sample,
  // which only the stage reading the source uses.
  RowBuffer input_buffer{};
  SampleReader samples;

  TempFiles temps;       // the private temporary rasters, removed on every way out
  StagedOutputs outputs;  // fonts and macro file, put in place only when the run succeeds

  // Called before a message is written: the driver sets it to switch the preview to text.
  std::function<void()> before_message;
};

}  // namespace kalmosa
