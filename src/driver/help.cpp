/*
 * Assembles the whole help screen as one string and hands it back, leaving the printing to the
 * caller. Control runs straight down a single expression, in which fixed prose alternates with
 * blocks fetched from the modules that own the tables, so the order of the operands is the order
 * on the screen. The function is given no run state, so the folders and defaults it names are the
 * documented ones and not those in force. A new row in the format table changes the list of
 * extensions by itself, but sentences such as those on TIFF and transparency must be edited by
 * hand.
 */
#include "driver/help.hpp"

#include "driver/command_line.hpp"
#include "driver/formats.hpp"
#include "driver/long_options.hpp"

namespace kalmosa {

// The formats and the options come from their tables; the rest is written here.
std::string help_text() {
  // Adjacent literals merge before any + is applied, and the first + meets the std::string of
  // help_format_lines(), which makes every later + a string append; two literals with a + between
  // them would not compile. The text after that call starts a new line only because the block ends
  // with its own line break. Its lines are filled to 80 columns: the any-case extensions take 76,
  // the rule "(in any letter case)" needs 21 more with its blank, so it goes on a line of its own
  // after 45 blanks. A doubled backslash prints as one.
  return
    "Usage: kalmosa [OPTION]... PICTURE\n"
    "Convert a raster picture into TeX fonts (TFM, and PK or PXL) and a macro file whose\n"
    "command \\set<name> typesets the picture.\n"
    "\n"
    "Pictures, chosen by the extension of PICTURE:\n"
    + help_format_lines() +
    "  any other name: a pure bitmap (headerless rows), which needs -l\n"
    "TIFF: uncompressed bilevel and grey files of up to 8 bits, with the directory in the\n"
    "first 900 bytes and the strips one after another, are read in place; every other TIFF\n"
    "(compressed, tiled, 16-bit, colour, palette, alpha) through libtiff.\n"
    "Transparent parts of PNG, WebP, HEIF, SVG and TIFF pictures stay paper.\n"
    "A refused picture whose content is another format that is read gets a hint naming it.\n"
    "\n"
    "Options: a '-', the letter (either case) and the value with nothing between (-h600).\n"
    + help_option_lines() + help_long_option_lines() +
    "Numbers may be hexadecimal after a '$'. A value that cannot be read counts as 0.\n"
    "Without any parameter the usage is shown and one line of parameters is read from\n"
    "standard input.\n"
    "\n"
    "Using the picture: input <name>.tex before the first page, then, at 300 dpi:\n"
    "  tex, latex      view the DVI file with dvips -D300, dvipdfmx -r 300 or\n"
    "                  dvipng -D 300 -Q 1 (dvipng asks for -D times -Q dpi)\n"
    "  pdftex, luatex, xetex and their LaTeX: no setting; a PDF holds PK fonts at one\n"
    "                  resolution, so every picture in it needs the same -h, and a\n"
    "                  macro file read after the first page at another one stops TeX\n"
    "A DVI file may mix resolutions for dvips only (dvipng leaves the other pictures\n"
    "blank, dvipdfmx stops). \\set<name> sets the ink;\n"
    "\\csname kalmosa framed <name>\\endcsname sets it in the picture's whole frame.\n"
    "A name whose commands TeX or LaTeX has already (-fh: \\hbox) is refused; a name\n"
    "longer than 7 letters is cut, with a warning.\n"
    "In LaTeX: \\usepackage{kalmosa} and \\kalmosapicture[width=50mm]{photo.jpg} (see the\n"
    "README and the manual page).\n"
    "\n"
    "rkalmosa (the program under that name) reads pictures only in the current folder\n"
    "and below, writes only there, refuses --texmf and takes no folder from the\n"
    "environment: TeX's restricted shell escape may be allowed to run it.\n"
    "\n"
    "Environment (not used by rkalmosa, nor with --folder or --texmf):\n"
    "  TEXFONTS         folder of the TFM files               (current folder)\n"
    "  TEXINPUTS        folder of the macro file: the first entry of the list\n"
    "  DIRPXL           prefix of the PK and PXL folder, before the resolution\n"
    "                   (PK: dpi300/ at 300 dpi when it exists, else the current folder)\n"
    "  TMPDIR           where each run keeps its temporary rasters   (/tmp)\n"
    "  KALMOSA_PREVIEW  window, terminal, none or snapshot:DIR, for -ay\n"
    "  KALMOSA_ADAPTER  ega, ega-mono or hercules instead of vga, for -ay\n"
    "  DISPLAY          the X display of the preview window\n"
    "\n"
    "Exit status:\n"
    "  0  the conversion finished (also the q key after the grey preview, an empty line)\n"
    "  1  the picture or the parameters were refused, or a file could not be opened,\n"
    "     created or written\n"
    "  other  a read, seek or close failed; the status is the code in the report\n"
    "\n"
    "Messages about trouble go to standard error, progress to standard output.\n"
    "Full documentation: man kalmosa\n";
}

}  // namespace kalmosa
