// The font writers called by the driver, in this order.
#pragma once

#include <cstdint>
#include <string>

namespace kalmosa {

struct Conversion;

// The ink box of the black-and-white picture.
void find_ink_bounds(Conversion& run);
// The grid of character cells, the fonts they go to, and the cell sizes.
void divide_into_cells(Conversion& run);
// The TFM file of font f (0-based).
void write_tfm_file(Conversion& run, int font);
// The TeX macro file that loads the fonts and defines \set<name>.
void write_tex_macro_file(Conversion& run);
// Appends a fix_word (20 fraction bits) in decimal: the shortest fraction that reads back
// as the same value, at least one digit.
void write_fix_decimal(std::string& text, std::int32_t value);
// Opens the PXL file of font f on run.output (path in run.font_path); returns false, with
// io_code set, when it cannot be created.
bool open_pxl_file(Conversion& run, int font);
// Puts the directory and postamble of font f, writes and closes its PXL file, reports, and
// clears the character positions.
void finish_pxl_file(Conversion& run, int font);
// Reads the cells and writes the PK (or PXL) files.
void generate_fonts(Conversion& run);

}  // namespace kalmosa
