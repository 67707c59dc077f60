#include "driver/tex_use.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <vector>

#include "driver/driver.hpp"
#include "driver/picture_name.hpp"
#include "fonts/font_names.hpp"
#include "fonts/fonts.hpp"
#include "platform/utf8.hpp"
#include "run/stops.hpp"

namespace kalmosa {

namespace {

// ASCII only and independent of the locale, so the bytes of an accented UTF-8 letter are no
// letters here.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Takes an unsigned char so that a byte such as 0xE9 is not widened as a negative number and
// printed with eight digits.
std::string hex_byte(unsigned char byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

// The character that starts at `at`, in words: a UTF-8 character with its code point, a
// space, a printable ASCII character in quotes, or else the byte in hexadecimal.
std::string describe_character(const std::string& name, std::size_t at) {
  const auto lead = static_cast<unsigned char>(name[at]);
  if (lead == ' ') return "a space";
  if (lead > ' ' && lead < 0x7F) return std::string("\"") + name[at] + "\"";
  const Utf8Character character = decode_utf8(std::string_view(name).substr(at));
  // An ASCII control character has no glyph to quote.
  if (character.length < 2) return "the byte " + hex_byte(lead);
  char point[16];
  std::snprintf(point, sizeof point, "\" (U+%04X)", static_cast<unsigned>(character.code));
  std::string text = "\"";
  text.append(name, at, character.length);
  return text + point;
}

// Made from the installed engines and formats by scripts/tex-names.
constexpr std::string_view kDefinedCommands[] = {
#include "driver/defined_commands.inc"
};

// The binary search needs the included list sorted by byte value, capitals before small letters;
// in a list out of order it could miss a command without any sign.
bool defined_in_tex(const std::string& command) {
  return std::binary_search(std::begin(kDefinedCommands), std::end(kDefinedCommands), command);
}

// A name for -f like `name` whose commands are all free: with "pic" added (within the 7
// letters), or "picture".
std::string free_name_like(const std::string& name, int font_count) {
  const std::string letters = letters_only_name(name);
  // Four letters and "pic" make exactly the 7 that survive the cut: "holiday" becomes "holipic".
  const std::string added = letters.substr(0, 4) + "pic";
  if (command_defined_in_tex(added, font_count).empty()) return added;
  return "picture";
}

}  // namespace

std::string command_defined_in_tex(const std::string& name, int font_count) {
  // For the name "h" these are seth, hbox and hw, and \hbox is a TeX primitive. The first hit in
  // this order is the one the message names.
  std::vector<std::string> commands = {"set" + name, name + "box", name + "w"};
  // The suffixes are the letters of the alphabet, so the index must stay below 26 whatever count
  // is passed.
  for (int i = 0; i < font_count && i < 26; ++i) commands.push_back(name + kLowerFontLetters[i]);
  for (const std::string& command : commands)
    if (defined_in_tex(command)) return command;
  return "";
}

void refuse_name_defined_in_tex(RunState& run, const std::string& name, int font_count) {
  const std::string command = command_defined_in_tex(name, font_count);
  if (command.empty()) return;
  before_message(run);
  run.console.diagln("kalmosa: TeX cannot use \"", name, "\" as the name of the picture: its macro file would define \\",
                     command, ", which TeX or LaTeX has already; name the picture with -f, such as -f",
                     free_name_like(name, font_count));
  end_program(run, StopKind::refusal);
}

// Skips what is not a letter instead of stopping there: "Foto-24b" gives "fotob". The result is
// never empty, so the hints can put it straight after -f.
std::string letters_only_name(const std::string& name) {
  std::string letters;
  for (char c : name)
    if (is_letter(c) && letters.size() < kTexNameLength) letters += lower_letter(c);
  return letters.empty() ? "picture" : letters;
}

NameFaults name_faults(std::string_view tex_name) {
  NameFaults faults;
  faults.empty = tex_name.empty();
  for (std::size_t i = 0; i < tex_name.size(); ++i) {
    if (is_digit(tex_name[i]))
      faults.digit = true;
    else if (!is_letter(tex_name[i]) && faults.not_letter_or_digit == std::string::npos)
      faults.not_letter_or_digit = i;
  }
  return faults;
}

void refuse_name_tex_cannot_use(RunState& run) {
  const AskedName asked = asked_name(run.settings);
  const std::size_t at = name_faults(asked.tex_name).not_letter_or_digit;
  if (at == std::string::npos) return;
  // The whole stem is shown, and a character cut by the length is still described whole.
  before_message(run);
  run.console.diagln("kalmosa: TeX cannot use \"", asked.stem, "\" as the name of the picture: it has ",
                     describe_character(asked.stem, at), ", and TeX command names take letters A-Z, a-z only; ",
                     "name the picture with -f, such as -f", letters_only_name(asked.stem));
  end_program(run, StopKind::refusal);
}

void refuse_digits_in_name(RunState& run, const std::string& name) {
  before_message(run);
  run.console.diagln("no digits allowed in name of font");
  run.console.diagln("kalmosa: hint: TeX command names take letters A-Z, a-z only; name the picture with -f, such as -f",
                     letters_only_name(name));
  end_program(run, StopKind::refusal);
}

void say_how_to_view(RunState& run) {
  const Settings& s = run.settings;
  const std::int64_t h = std::lround(s.h_resolution);
  const std::int64_t v = std::lround(s.v_resolution);
  const std::string dpi = h == v ? std::to_string(h) : std::to_string(h) + " x " + std::to_string(v);
  if (s.write_pxl) {
    run.console.sayln("kalmosa: the fonts are PXL files at ", dpi,
                      " dpi, which dvips, dvipdfmx, dvipng, pdfTeX, LuaTeX and XeTeX do not read; leave out -p for them");
  } else if (h == v) {
    // dvipng asks for the fonts at -D times -Q (4 unless given), so -Q 1 makes it the fonts'.
    run.console.sayln("kalmosa: the fonts are at ", dpi, " dpi: view the DVI file with dvips -D", h,
                      ", dvipdfmx -r ", h, " or dvipng -D ", h, " -Q 1");
    // TeX finds the macro file by its name, but not in the folder of --folder.
    const std::string macro = s.output_folder.empty() ? run.tex_name + ".tex" : macro_file_place(run).path;
    run.console.sayln("kalmosa: pdfTeX, LuaTeX and XeTeX need no setting; a PDF holds PK fonts at one resolution, so input ",
                      macro, " before the first page and make every picture of the PDF at ", h, " dpi");
  } else {
    run.console.sayln("kalmosa: the fonts are at ", dpi, " dpi: print the DVI file with dvips -X", h, " -Y", v,
                      "; pdfTeX, LuaTeX, XeTeX, dvipdfmx and dvipng cannot show them true to size");
  }
}

}  // namespace kalmosa
