// The state of one conversion, handed to every stage: the settings, the picture
// description, the names, the open files, the fixed buffers and the font tables.
// Nothing of it is global, so every stage can run in-process in a test.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/picture_info.hpp"
#include "driver/settings.hpp"
#include "fonts/font_layout.hpp"
#include "fonts/pk_writer.hpp"
#include "platform/console.hpp"
#include "platform/dos_file.hpp"
#include "platform/environment.hpp"
#include "screen/preview.hpp"

namespace kalmosa {

inline constexpr int kRowBufferBytes = 3000;
inline constexpr int kHeapBufferBytes = 65522;
// Halftoning takes at most 1280 output bytes a row, so at u = 1 up to 10240 samples a row,
// more than the 3000 bytes of the other row buffers when the samples have fewer than 8 bits.
inline constexpr int kGreyRowBytes = 1280 * 8;

// The 76 character codes of a font, in the order its characters are assigned.
inline constexpr char kCharacterCodes[] =
    "!()+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
inline constexpr char kUpperFontLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
inline constexpr char kLowerFontLetters[] = "abcdefghijklmnopqrstuvwxyz";
inline constexpr std::uint16_t kPowersOfTwo[9] = {1, 2, 4, 8, 16, 32, 64, 128, 256};

inline constexpr const char* kPcxTempName = "pcxtemp.tmp";
inline constexpr const char* kGifTempName = "giftemp.tmp";

using RowBuffer = std::array<std::uint8_t, kRowBufferBytes>;

// State of read_buffered_byte: a 640-byte window on the input file.
struct BufferedReader {
  std::uint16_t index = 640;
  std::uint16_t fill = 640;
  void restart() { index = fill = 640; }
};

// State of read_sample and of the row-by-row reading of the raster source.
struct SampleReader {
  std::uint16_t sample_pos = 0;
  std::uint8_t run_count = 0;
  std::int32_t record_length = 0;  // L: bytes of the next row or record to read
  std::int32_t row_length = 0;     // bytes of the current row actually in InputBuffer
};

struct Conversion {
  Conversion(Console& console, const Environment& environment);
  ~Conversion();
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  Console& console;
  const Environment& env;

  Settings settings;
  PictureInfo picture;

  // Names of the output and of the temporary files.
  std::string font_name;       // upper case, at most 7 characters
  std::string tex_name;        // the same in lower case
  std::string font_temp_name;  // tex_name + ".tmp"
  std::string temp_name;       // the temporary file being written at the moment

  std::int32_t max_char_width = 0;
  std::int32_t max_char_height = 0;

  bool pcxtemp_made = false;
  bool giftemp_made = false;
  std::uint8_t aspect_x = 0;
  std::uint8_t aspect_y = 0;

  // Result of the last checked file operation (0 = success).
  int io_code = 0;

  // The raster source, always open on the current picture data, and the one output file.
  DosFile input;
  DosFile output;
  std::string font_path;  // path of the font file being written (PK or PXL), for the messages
  std::vector<std::string> folder_fallbacks_warned;  // environment variables already warned about

  BufferedReader buffered;
  SampleReader samples;

  // The three shared row buffers, and the grey row of scaling and dithering.
  RowBuffer input_buffer{};
  RowBuffer pixel_buffer{};
  RowBuffer row_buffer{};
  std::array<std::uint8_t, kGreyRowBytes> grey_row{};

  // Heap buffers, allocated once when the run starts.
  std::vector<std::uint8_t> raster_buffer;
  std::vector<std::uint8_t> pk_output_buffer;
  std::vector<std::uint16_t> pack_work;
  std::vector<std::int16_t> half_diff;      // index d + 255, d = -255..255
  std::vector<std::int16_t> correction;     // index e + 255, e = -255..255
  std::vector<std::int16_t> scaled_sample;  // 256 entries
  std::vector<std::uint8_t> font_temp_buffer;

  FontLayout layout;
  CharacterGrid grid;
  RasterPositions raster;

  // The PK file being assembled in pk_output_buffer.
  PkOutput pk;

  DisplayInfo display;
  std::shared_ptr<ScreenDevice> screen;  // the preview's emulated adapter, made by detect_adapter
};

}  // namespace kalmosa
