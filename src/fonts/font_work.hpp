// What the font writers keep for themselves during a run: the ink box and cell grid, the
// per-font tables, the raster_buffer with the characters of the font being generated, the
// PK file being assembled and the folder fallbacks already warned about. The driver owns
// one and lends it to every font stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fonts/font_layout.hpp"
#include "run/run.hpp"

namespace kalmosa {

// The buffers of the font writers start at 65522 bytes, the size the PK packing's choice
// between a run list and a raw bitmap is made for (its list ends at word 32760).
inline constexpr std::size_t kFontBufferBytes = 65522;

// Where the file being assembled stands in pk_output_buffer, and the nybble holder of
// the character packer.
struct PkOutput {
  std::size_t position = 0;
  std::uint8_t pending_nybble = 0;  // the held nybble, already times 16
  bool nybble_pending = false;
};

struct FontWork {
  FontLayout layout;
  CharacterGrid grid;
  RasterPositions raster;

  std::vector<std::uint8_t> raster_buffer = std::vector<std::uint8_t>(kFontBufferBytes);
  std::vector<std::uint8_t> pk_output_buffer = std::vector<std::uint8_t>(kFontBufferBytes);
  std::vector<std::uint16_t> pack_work = std::vector<std::uint16_t>(kFontBufferBytes / 2);
  PkOutput pk;

  std::string font_path;  // path of the font file being written (PK or PXL), for the messages
  std::vector<std::string> folder_fallbacks_warned;  // environment variables already warned about
  bool pk_folder_made = false;  // the PK files' folder is made once per run
};

}  // namespace kalmosa
