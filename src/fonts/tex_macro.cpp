// The TeX macro file: it loads the picture's fonts at their design sizes, stacks the rows of
// characters in one box and defines \set<name>, which sets that box (in a \parbox under
// LaTeX).
#include <cstdint>
#include <string>

#include "fonts/font_work.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "fonts/fix_word.hpp"
#include "fonts/font_names.hpp"
#include "fonts/fonts.hpp"
#include "fonts/macro_record.hpp"

namespace kalmosa {

namespace {

constexpr std::int64_t kUnity = kFixUnity;

// The characters of cells first .. end - 1, each preceded by the command of its font when
// that differs from the font named last (`named`, 0 before any).
void append_cells(std::string& text, const RunState& run, const FontWork& fw, std::int32_t first, std::int32_t end, int& named) {
  const CharacterGrid& g = fw.grid;
  for (std::int32_t n = first; n < end; ++n) {
    const int font = n / g.chars_per_font + 1;
    if (font != named) {
      text += '\\';
      text += run.tex_name;
      text += kLowerFontLetters[font - 1];
      text += ' ';
      named = font;
    }
    text += kCharacterCodes[n % g.chars_per_font];
  }
}

// Names of the file's own bookkeeping, with spaces in them so that no document or
// picture command can be one of them.
const char kDoneMark[] = "kalmosa picture ";            // + name: read once already
const char kResolutionMark[] = "kalmosa pk resolution";  // the first picture's resolution
const char kFixedResolutionMark[] = "kalmosa fixed resolution";  // the engine's, after the first page

// Expands to 1 when TeX writes a PDF (pdfTeX or LuaTeX in PDF mode, XeTeX), else to nothing.
const char kPdfOutput[] =
    "\\ifx\\XeTeXversion\\undefined\\else1\\fi\\ifx\\pdfoutput\\undefined\\else\\ifnum\\pdfoutput>0 1\\fi\\fi"
    "\\ifx\\outputmode\\undefined\\else\\ifnum\\outputmode>0 1\\fi\\fi";

// The commands the file defines must not exist yet (a document's or a package's own would
// be redefined and break the document): TeX stops with the command and the way out, and
// reads no further. A second reading of the same file finds its own commands and is fine.
void append_name_check(std::string& text, const std::string& t, int font_count) {
  text += "\\expandafter\\ifx\\csname " + std::string(kDoneMark) + t + "\\endcsname\\relax\\begingroup" +
          "\\def\\next#1{\\ifx#1\\undefined\\else\\ifx#1\\relax\\else\\errmessage{kalmosa: \\string#1 is defined " +
          "already, and " + t + ".tex would redefine it; convert the picture again with -f<another name>}" +
          "\\aftergroup\\endinput\\fi\\fi}\\next\\set" + t + "\\next\\" + t + "box\\next\\" + t + "w";
  for (int i = 0; i < font_count; ++i) text += "\\next\\" + t + kLowerFontLetters[i];
  text += "\\endgroup\\fi\n";
  text += "\\expandafter\\gdef\\csname " + std::string(kDoneMark) + t + "\\endcsname{}\n";
}

// A PDF holds PK fonts at one resolution, that of the first picture: a picture at another
// one stops TeX with both and the fix, and is left out (\set<name> sets nothing) instead
// of the engine's fatal error at the end. DVI output takes any number of resolutions.
void append_resolution_check(std::string& text, const std::string& t, std::int32_t dpi) {
  const std::string r = std::to_string(dpi);
  const std::string first = std::string("\\csname ") + kResolutionMark + "\\endcsname";
  text += "\\expandafter\\ifx" + first + "\\relax\\expandafter\\gdef" + first + "{" + r + "}\\fi\n";
  text += "\\begingroup\\let\\next\\endgroup\\expandafter\\ifnum" + first + "=" + r + " \\else" +
          "\\edef\\next{" + kPdfOutput + "}" +
          "\\if x\\next x\\let\\next\\endgroup\\else\\def\\next{\\endgroup\\errmessage{kalmosa: " + t +
          ".tex has its fonts at " + r + " dpi, but this PDF has its PK fonts at " + first +
          "\\space dpi, and a PDF holds one resolution only: convert the picture again with -h" + first + "}\\def\\set" + t + "{}\\endinput}\\fi\\fi\\next\n";
}

// The engine fixes the PDF's PK resolution when it ships out the first page: a picture
// read after that at another resolution (than the first picture's, or else the engine's)
// stops TeX with the cause and the fix, and is left out, instead of the engine's fatal
// error at the end. Whether a page is out: LaTeX counts them, and so does LuaTeX; plain
// pdfTeX and XeTeX tell it by the page number, pdfTeX also by the objects of its PDF.
void append_late_input_check(std::string& text, const std::string& t, std::int32_t dpi) {
  const std::string r = std::to_string(dpi);
  const std::string first = std::string("\\csname ") + kResolutionMark + "\\endcsname";
  const std::string fixed = std::string("\\csname ") + kFixedResolutionMark + "\\endcsname";
  text += std::string("\\begingroup\\let\\next\\endgroup\\edef\\next{") + kPdfOutput +
          "}\\if x\\next x\\let\\next\\endgroup\\else\\def\\next{0}"
          "\\ifx\\ReadonlyShipoutCounter\\undefined\\ifx\\directlua\\undefined"
          "\\ifnum\\count0=1 \\else\\ifx\\pdfobj\\undefined\\def\\next{1}\\else\\pdfobj reserveobjnum "
          "\\ifnum\\pdflastobj>1 \\def\\next{1}\\fi\\fi\\fi"
          "\\else\\ifnum\\directlua{tex.sprint(status.total_pages)}>0 \\def\\next{1}\\fi\\fi"
          "\\else\\ifnum\\ReadonlyShipoutCounter>0 \\def\\next{1}\\fi\\fi\n";
  // xdvipdfmx takes 600 dpi unless the first page says otherwise.
  text += "\\if1\\next\\expandafter\\xdef" + fixed + "{\\expandafter\\ifx" + first +
          "\\relax\\ifx\\pdfpkresolution\\undefined\\ifx\\pdfvariable\\undefined600\\else\\the\\pdfvariable "
          "pkresolution\\fi\\else\\the\\pdfpkresolution\\fi\\else" + first + "\\fi}\\expandafter\\ifnum" + fixed +
          "=" + r + " \\let\\next\\endgroup\\else\\def\\next{\\endgroup\\errmessage{kalmosa: " + t +
          ".tex is read after the first page, when this PDF has its PK fonts fixed at " + fixed +
          "\\space dpi, but its fonts are at " + r + " dpi: input it before the first page (in LaTeX, in the preamble), "
          "or place the picture with the LaTeX package kalmosa}\\def\\set" + t +
          "{}\\endinput}\\fi\\else\\let\\next\\endgroup\\fi\\fi\\next\n";
}

// pdfTeX and LuaTeX embed PK fonts at their own resolution (600 dpi unless set) and stop
// when the font is not there at that resolution. The fonts' resolution is set only where
// the engine has the parameter, so that TeX and other engines read the line as nothing,
// and globally: the engine takes the value in force when it ships out the first page,
// which a group around the \input would otherwise undo. XeTeX's driver, xdvipdfmx, takes
// it from a special on the first page, which the other drivers must not see.
void append_pk_resolution(std::string& text, std::int32_t dpi) {
  const std::string r = std::to_string(dpi);
  text += "\\ifx\\pdfpkresolution\\undefined \\ifx\\pdfvariable\\undefined\\else \\global\\pdfvariable pkresolution=" +
          r + " \\fi\\else \\global\\pdfpkresolution=" + r + " \\fi\n";
  text += "\\ifx\\XeTeXversion\\undefined\\else \\special{dvipdfmx:config r " + r + "}\\fi\n";
}

// Creates the macro file on run.output; only "access denied" is retried, in the current folder.
std::string create_macro_file(RunState& run, FontWork& fw) {
  const std::string path = create_output_at(run, fw, macro_file_place(run));
  if (run.io_code != 0) fail_file(run, path, " error occured when allocating TeXfile ", path);
  return path;
}

}  // namespace

void write_fix_decimal(std::string& text, std::int32_t value) {
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  std::int64_t integer = bits >> 20;
  std::int64_t fraction = bits & (kUnity - 1);
  if (integer > 2047) {
    text += '-';
    integer = 4096 - integer;
    if (fraction > 0) {
      fraction = kUnity - fraction;
      --integer;
    }
  }
  text += std::to_string(integer);
  text += '.';
  // The shortest decimal fraction that reads back as the same 20-bit fraction.
  std::int64_t s = 10 * fraction + 5;
  std::int64_t delta = 10;
  do {
    if (delta > kUnity) s = s + kUnity / 2 - delta / 2;
    text += static_cast<char>('0' + s / kUnity);
    s = 10 * (s % kUnity);
    delta *= 10;
  } while (s > delta);
}

void write_tex_macro_file(RunState& run, FontWork& fw) {
  const CharacterGrid& g = fw.grid;
  const std::string& t = run.tex_name;

  create_macro_file(run, fw);

  std::string text = macro_record(run, fw);
  append_name_check(text, t, g.font_count);
  append_late_input_check(text, t, rounded_resolution(run));
  append_resolution_check(text, t, rounded_resolution(run));
  append_pk_resolution(text, rounded_resolution(run));
  text += "\\newbox\\" + t + "box\n";
  text += "\\newdimen\\" + t + "w\n";
  for (int i = 0; i < g.font_count; ++i) {
    const std::string font = t + kLowerFontLetters[i];
    text += "\\font\\" + font + "=" + font + " at ";
    write_fix_decimal(text, fw.layout.design_size[i]);
    text += "truept\n";
  }
  text += "\\setbox\\" + t + "box=\\vbox{\\hbox{%\n";
  int named = 0;
  const std::int32_t first_row =
      static_cast<std::int32_t>((g.ink_width + run.max_char_width - 1) / run.max_char_width);
  append_cells(text, run, fw, 0, first_row, named);
  text += "}}\n";
  text += "\\" + t + "w=\\wd\\" + t + "box\n";
  text += "\\setbox\\" + t + "box=\\hbox{\\vbox{\\hsize=\\" + t + "w\n";
  text += "\\parskip=0pt\\offinterlineskip\\parindent0pt\n";
  for (std::int32_t r = 0; r < g.grid_rows; ++r) {
    text += "\\hbox{";
    named = 0;
    append_cells(text, run, fw, r * g.columns, (r + 1) * g.columns, named);
    text += r + 1 < g.grid_rows ? "}\n" : "}}}\n";
  }
  text += "\\ifx\\parbox\\undefined\n";
  // \copy keeps the box, so the picture can be set again.
  text += "    \\def\\set" + t + "{\\copy\\" + t + "box}\n";
  text += "\\else\n";
  text += "    \\def\\set" + t + "{\\parbox{\\wd\\" + t + "box}" + "{\\copy\\" + t + "box}}\n";
  text += "\\fi\n";
  text += framed_picture_command(run, fw);

  write_unchecked(run, run.output, text.data(), text.size());
  close_file(run, run.output);
}

}  // namespace kalmosa
