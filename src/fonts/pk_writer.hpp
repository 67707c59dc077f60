// The PK font file of one font: its path, preamble, character records and postamble.
// The whole file is assembled in PkOutputBuffer and written in one piece.
#pragma once

namespace kalmosa {

struct Conversion;

// Builds the path (run.font_path), creates the file on run.output, puts the preamble and
// writes "Packing font <path>".
void open_pk_file(Conversion& run, int font);
// Packs the raster of code `code` of font `font` (in RasterBuffer at raster_offset[code])
// into its character record.
void pack_character(Conversion& run, int font, int code);
// Puts the postamble, writes and closes the file, reports, clears the character positions.
void finish_pk_file(Conversion& run, int font);

}  // namespace kalmosa
