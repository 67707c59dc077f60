// The font writers called by the driver, in this order.
#pragma once

#include <cstdint>
#include <string>

namespace kalmosa {

struct RunState;
struct FontWork;
class FontFileWriter;
class Display;

// The ink box of the black-and-white picture.
void find_ink_bounds(RunState& run, FontWork& fw);
// The grid of character cells, the fonts they go to, and the cell sizes.
void divide_into_cells(RunState& run, FontWork& fw);
// The TFM file of font f (0-based).
void write_tfm_file(RunState& run, FontWork& fw, int font);
// The TeX macro file that loads the fonts and defines \set<name>.
void write_tex_macro_file(RunState& run, FontWork& fw);
// Appends a fix_word (20 fraction bits) in decimal: the shortest fraction that reads back
// as the same value, at least one digit.
void write_fix_decimal(std::string& text, std::int32_t value);
// Opens the PXL file of font f on run.output (path in fw.font_path); returns false, with
// io_code set, when it cannot be created.
bool open_pxl_file(RunState& run, FontWork& fw, int font);
// Puts the directory and postamble of font f, writes and closes its PXL file, reports, and
// clears the character positions.
void finish_pxl_file(RunState& run, FontWork& fw, int font);
// Reads the cells and writes the font files through `writer` (whose first font the caller
// has prepared), showing the characters on `display`.
void generate_fonts(RunState& run, FontWork& fw, FontFileWriter& writer, Display& display);

}  // namespace kalmosa
