// The PK font file of one font: its path, preamble, character records and postamble.
// The whole file is assembled in PkOutputBuffer and written in one piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kalmosa {

struct RunState;
struct FontWork;


// Builds the path (fw.font_path), creates the file on the run's output, puts the preamble and
// writes "Packing font <path>".
void open_pk_file(RunState& run, FontWork& fw, int font);
// Packs the raster of code `code` of font `font` (in RasterBuffer at raster_offset[code])
// into its character record.
void pack_character(RunState& run, FontWork& fw, int font, int code);
// Puts the postamble, writes and closes the file, reports, clears the character positions.
void finish_pk_file(RunState& run, FontWork& fw, int font);

// Appenders to PkOutputBuffer, big-endian. The buffer grows when a font needs more than
// its fixed size, so a file is never cut short and nothing is written past its end.
void put_pk_byte(RunState& run, FontWork& fw, std::uint32_t value);
void put_pk_half(RunState& run, FontWork& fw, std::uint32_t value);
void put_pk_three(RunState& run, FontWork& fw, std::uint32_t value);  // the low 24 bits
void put_pk_word(RunState& run, FontWork& fw, std::uint32_t value);
// Holds a first nybble; a second one completes the byte with it.
void put_nybble(RunState& run, FontWork& fw, unsigned value);

// Shared by the PK and PXL files: Round(h_resolution), the directory
// DIRPXL + resolution + "/", and the lower-case stem tex_name + the font's letter.
std::int32_t rounded_resolution(const RunState& run);
std::string font_file_directory(const RunState& run);
std::string font_file_stem(const RunState& run, int font);
// The folder of the PK files: DIRPXL + resolution + "/", made when missing and its parent
// exists; without DIRPXL, "dpi" + resolution + "/" (used when it exists).
std::string pk_file_directory(const RunState& run);

}  // namespace kalmosa
