// The PK font file of one font: its path, preamble, character records and postamble.
// The whole file is assembled in PkOutputBuffer and written in one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kalmosa {

struct Conversion;

// Where the file being assembled stands in run.pk_output_buffer, and the nybble holder of
// the character packer.
struct PkOutput {
  std::size_t position = 0;
  std::uint8_t pending_nybble = 0;  // the held nybble, already times 16
  bool nybble_pending = false;
};

// Builds the path (run.font_path), creates the file on run.output, puts the preamble and
// writes "Packing font <path>".
void open_pk_file(Conversion& run, int font);
// Packs the raster of code `code` of font `font` (in RasterBuffer at raster_offset[code])
// into its character record.
void pack_character(Conversion& run, int font, int code);
// Puts the postamble, writes and closes the file, reports, clears the character positions.
void finish_pk_file(Conversion& run, int font);

// Appenders to PkOutputBuffer, big-endian. The buffer grows when a font needs more than
// its fixed size, so a file is never cut short and nothing is written past its end.
void put_pk_byte(Conversion& run, std::uint32_t value);
void put_pk_half(Conversion& run, std::uint32_t value);
void put_pk_three(Conversion& run, std::uint32_t value);  // the low 24 bits
void put_pk_word(Conversion& run, std::uint32_t value);
// Holds a first nybble; a second one completes the byte with it.
void put_nybble(Conversion& run, unsigned value);

// Shared by the PK and PXL files: Round(h_resolution), the directory
// DIRPXL + resolution + "/", and the lower-case stem tex_name + the font's letter.
std::int32_t rounded_resolution(const Conversion& run);
std::string font_file_directory(const Conversion& run);
std::string font_file_stem(const Conversion& run, int font);
// The folder of the PK files: DIRPXL + resolution + "/", made when missing and its parent
// exists; without DIRPXL, "dpi" + resolution + "/" (used when it exists).
std::string pk_file_directory(const Conversion& run);

}  // namespace kalmosa
