// What the user needs to use the picture in TeX: a name TeX can use, and how to view it.
//
// Picture names TeX can use. The name becomes the stem of control sequences (\set<name>,
// \<name>box, the font commands), and TeX makes a control-sequence name of letters only:
// any other character ends the name or stands for itself, and the macro file then fails in
// TeX although the conversion looked fine.
#pragma once

#include <string>
#include <string_view>

#include "run/run.hpp"

namespace kalmosa {

// What keeps TeX from taking a name (the characters it gets, kTexNameLength at most) as the
// picture's, found in one pass. A character that is neither a letter nor a digit is refused
// before the picture is opened, so that nothing is written for a name that cannot work;
// digits and an empty name only once the picture is read (derive_names), after whatever
// its reader refuses.
struct NameFaults {
  std::size_t not_letter_or_digit = std::string::npos;  // the first such character's place
  bool digit = false;
  bool empty = false;
  // Whether derive_names refuses the name.
  bool refused_when_named() const { return digit || empty; }
};
NameFaults name_faults(std::string_view tex_name);

// Refuses, before the picture is opened, the asked name (from -f or the picture file) when
// it has a character that is neither a letter nor a digit.
void refuse_name_tex_cannot_use(RunState& run);

// Refuses a name whose macro file would define a command that TeX, pdfTeX, LuaTeX or XeTeX,
// plain TeX or the LaTeX kernel defines already (\set<name>, \<name>box, \<name>w, and
// \<name><letter> for the first `font_count` fonts): the document would break.
void refuse_name_defined_in_tex(RunState& run, const std::string& name, int font_count);

// The first such command of `name`, without its backslash, or "" when there is none.
std::string command_defined_in_tex(const std::string& name, int font_count);

// "no digits allowed in name of font", followed by a hint that suggests -f; ends the run.
[[noreturn]] void refuse_digits_in_name(RunState& run, const std::string& name);

// A name of letters only made from `name` (its ASCII letters, at most 7, lower case), or
// "picture" when it has none: the suggestion for -f.
std::string letters_only_name(const std::string& name);

// The line after the last one of a conversion: the fonts' resolution and the options that
// make the DVI drivers use it (they default to other resolutions and would not find the
// fonts, or show them at the wrong size).
void say_how_to_view(RunState& run);

}  // namespace kalmosa
