// The TeX macro file: it loads the picture's fonts at their design sizes, stacks the rows of
// characters in one box and defines \set<name>, which sets that box (in a \parbox under
// LaTeX).
#include <cstdint>
#include <string>

#include "driver/conversion.hpp"
#include "driver/messages.hpp"
#include "driver/notices.hpp"
#include "fonts/font_paths.hpp"
#include "fonts/fonts.hpp"

namespace kalmosa {

namespace {

constexpr std::int64_t kUnity = 1 << 20;

// The characters of cells first .. end - 1, each preceded by the command of its font when
// that differs from the font named last (`named`, 0 before any).
void append_cells(std::string& text, const Conversion& run, std::int32_t first, std::int32_t end, int& named) {
  const CharacterGrid& g = run.grid;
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

// Creates the macro file on run.output; only "access denied" is retried, in the current folder.
std::string create_macro_file(Conversion& run) {
  const std::string name = run.tex_name + ".tex";
  std::string path = join_folder(first_path_entry(run.env.value("TEXINPUTS")), name);
  run.io_code = run.output.create(path);
  if (run.io_code == 5) {
    path = name;
    run.io_code = run.output.create(path);
    if (run.io_code == 0) warn_folder_fallback(run, "TEXINPUTS", first_path_entry(run.env.value("TEXINPUTS")), 5);
  }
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

void write_tex_macro_file(Conversion& run) {
  const CharacterGrid& g = run.grid;
  const std::string& t = run.tex_name;

  create_macro_file(run);

  std::string text;
  text += "\\newbox\\" + t + "box\n";
  text += "\\newdimen\\" + t + "w\n";
  for (int i = 0; i < g.font_count; ++i) {
    const std::string font = t + kLowerFontLetters[i];
    text += "\\font\\" + font + "=" + font + " at ";
    write_fix_decimal(text, run.layout.design_size[i]);
    text += "truept\n";
  }
  text += "\\setbox\\" + t + "box=\\vbox{\\hbox{%\n";
  int named = 0;
  const std::int32_t first_row =
      static_cast<std::int32_t>((g.ink_width + run.max_char_width - 1) / run.max_char_width);
  append_cells(text, run, 0, first_row, named);
  text += "}}\n";
  text += "\\" + t + "w=\\wd\\" + t + "box\n";
  text += "\\setbox\\" + t + "box=\\hbox{\\vbox{\\hsize=\\" + t + "w\n";
  text += "\\parskip=0pt\\offinterlineskip\\parindent0pt\n";
  for (std::int32_t r = 0; r < g.grid_rows; ++r) {
    text += "\\hbox{";
    named = 0;
    append_cells(text, run, r * g.columns, (r + 1) * g.columns, named);
    text += r + 1 < g.grid_rows ? "}\n" : "}}}\n";
  }
  text += "\\ifx\\parbox\\undefined\n";
  text += "    \\def\\set" + t + "{\\box\\" + t + "box}\n";
  text += "\\else\n";
  text += "    \\def\\set" + t + "{\\parbox{\\wd\\" + t + "box}" + "{\\box\\" + t + "box}}\n";
  text += "\\fi\n";

  write_unchecked(run, run.output, text.data(), text.size());
  close_file(run, run.output);
}

}  // namespace kalmosa
