// The PK font file of one font: its preamble, character records and postamble. The whole
// file is assembled in pk_output_buffer and written in one piece.
#pragma once

#include <cstdint>

namespace kalmosa {

struct RunState;
struct FontWork;

// Creates the file at its place (fw.font_path) on the run's output, puts the preamble and
// writes "Packing font <path>".
void open_pk_file(RunState& run, FontWork& fw, int font);
// Packs the raster of code `code` of font `font` (in raster_buffer at raster_offset[code])
// into its character record.
void pack_character(RunState& run, FontWork& fw, int font, int code);
// Puts the postamble, writes and closes the file, reports, clears the character positions.
void finish_pk_file(RunState& run, FontWork& fw, int font);

// Appenders to pk_output_buffer, big-endian. The buffer grows when a font needs more than
// its fixed size, so a file is never cut short and nothing is written past its end.
void put_pk_byte(RunState& run, FontWork& fw, std::uint32_t value);
void put_pk_half(RunState& run, FontWork& fw, std::uint32_t value);
void put_pk_three(RunState& run, FontWork& fw, std::uint32_t value);  // the low 24 bits
void put_pk_word(RunState& run, FontWork& fw, std::uint32_t value);
// Holds a first nybble; a second one completes the byte with it.
void put_nybble(RunState& run, FontWork& fw, unsigned value);

}  // namespace kalmosa
