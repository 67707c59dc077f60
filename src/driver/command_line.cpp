// The command line: the option table, banner, usage text, the console fallback, and the one
// pass over the parameters that fills Settings, applies the defaults and limits and names
// every parameter it ignores or corrects.
#include "driver/command_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "driver/long_options.hpp"
#include "driver/picture_name.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"

namespace kalmosa {

namespace {

// How an option's value is read.
enum class OptionKind {
  text,    // taken as it is
  real,    // a decimal number with fraction and exponent
  number,  // an integer, of which the field keeps the low 8 or 16 bits
  yes,     // true exactly for "y" or "Y"
  no,      // false exactly for "n" or "N"
  repeat,  // exactly "y" repeats every grey pixel twice each way
  method,  // "y" or "Y" chooses the option's halftoning method, anything else the standard one
};

// A value whose change by the defaults and limits is a documented meaning, not a correction.
enum class Meaning {
  none,
  zero_follows,     // 0 takes the value of another option (-v0 as -h, -c0 as -u)
  above_own_limit,  // above its limit it is corrected with a message of its own (-m, -n)
};

// The numbers the defaults and limits hold a value to, in the order of their rules; the
// option's texts write {low} and {high} for the first two.
struct Limits {
  double low = 0;
  double high = 0;
  double fallback = 0;  // what a value the rules do not take becomes
};

struct OptionEntry {
  char letter;
  OptionKind kind;
  const char* usage;    // its line of the usage text
  const char* value;    // --help: what the value is, "<dpi>"
  const char* meaning;  // --help
  // --help: the default where it is a relation ("as -h"); otherwise the value the
  // settings hold when the option is not given, unless `no_default`.
  const char* shown_default = nullptr;
  bool no_default = false;
  const char* limit = nullptr;  // the warning's reason when the limits change a value that was read
  const char* above = nullptr;  // the reason when that value is above `limits.high`, if another
  Meaning documented = Meaning::none;
  Limits limits{};
  HalftoneMethodKind method{};  // what "y" chooses (OptionKind::method)
  // The field that receives the value: one of these, as the kind says (-f also sets `flag`
  // to tell that it was given; -r has its two repeat counts).
  std::string Settings::*text = nullptr;
  double Settings::*real = nullptr;
  std::int16_t Settings::*word = nullptr;
  std::uint8_t Settings::*byte = nullptr;
  bool Settings::*flag = nullptr;
};

using S = Settings;
using K = OptionKind;

// Shared by the rows of two options.
constexpr Limits kResolution{.low = 0, .high = 2000, .fallback = 300};
constexpr Limits kCellSide{.low = 1, .high = kMaxCellSide, .fallback = 2};

// clang-format off
const OptionEntry kOptions[] = {
    {.letter = 'f', .kind = K::text, .usage = "-f<name of picture for TeX>     (std filename)",
     .value = "<name>", .meaning = "name of the picture for TeX", .shown_default = "the picture's file name",
     .text = &S::tex_name_arg, .flag = &S::tex_name_given},
    {.letter = 'h', .kind = K::real, .usage = "-h<horizontal resolution>       (pixel/inch, std 300)",
     .value = "<dpi>", .meaning = "horizontal resolution, above {low}, at most {high}",
     .limit = "a resolution must be above {low} and at most {high} dpi", .limits = kResolution,
     .real = &S::h_resolution},
    {.letter = 'v', .kind = K::real, .usage = "-v<vertical resolution>         (pixel/inch, std 300)",
     .value = "<dpi>", .meaning = "vertical resolution", .shown_default = "as -h",
     .limit = "a resolution must be above {low} and at most {high} dpi", .documented = Meaning::zero_follows,
     .limits = kResolution, .real = &S::v_resolution},
    {.letter = 'l', .kind = K::number, .usage = "-l<length of mapline>           (in bytes, only pure bitmaps)",
     .value = "<bytes>", .meaning = "length of one row, pure bitmaps only", .no_default = true,
     .limit = "the value is outside its limits", .word = &S::mapline_length},
    {.letter = 'a', .kind = K::yes, .usage = "-a<show pictures on screen>     (y or n, std n)",
     .value = "<y/n>", .meaning = "show the picture on the screen", .flag = &S::show_on_screen},
    {.letter = 'e', .kind = K::no, .usage = "-e<stretch EGA pictures>        (y or n, std y)",
     .value = "<y/n>", .meaning = "stretch pictures made for tall screen pixels", .flag = &S::stretch_ega},
    {.letter = 'i', .kind = K::yes, .usage = "-i<inversion of pixels>         (y or n, std n)",
     .value = "<y/n>", .meaning = "invert the pixels", .flag = &S::invert_pixels},
    {.letter = 'g', .kind = K::yes, .usage = "-g<greypixels in bitmap>        (y or n, std n)",
     .value = "<y/n>", .meaning = "the pure bitmap holds grey samples", .flag = &S::grey_pixels},
    {.letter = 'p', .kind = K::yes, .usage = "-p<write pixel files>           (y or n, std n)",
     .value = "<y/n>", .meaning = "write PXL files instead of PK files", .flag = &S::write_pxl},
    {.letter = 'w', .kind = K::no, .usage = "-w<let white be light grey>     (y or n, std y)",
     .value = "<y/n>", .meaning = "let white be a light grey", .flag = &S::white_light_grey},
    {.letter = 'd', .kind = K::no, .usage = "-d<distribute errors>           (y or n, std y)",
     .value = "<y/n>", .meaning = "distribute the rounding errors", .flag = &S::distribute_errors},
    {.letter = 's', .kind = K::yes, .usage = "-s<separation of grey dots>     (y or n, std n)",
     .value = "<y/n>", .meaning = "separate the halftone dots", .flag = &S::separate_grey_dots},
    {.letter = 'r', .kind = K::repeat, .usage = "-r<repeat each grey pixel>      (y or n, std n)",
     .value = "y", .meaning = "repeat every grey pixel twice each way", .shown_default = "no repeat"},
    {.letter = 'u', .kind = K::number, .usage = "-u<pixels for grey rectangle>   (less 8)",
     .value = "<pixels>", .meaning = "width of the halftone cell, {low} to {high}",
     .limit = "a grey rectangle needs at least {low} pixel", .above = "the halftone cell is at most {high} pixels wide",
     .limits = kCellSide, .byte = &S::grey_rect_width},
    {.letter = 'c', .kind = K::number, .usage = "-c<vert. pixels for rectangle>  (less 8)",
     .value = "<pixels>", .meaning = "height of the halftone cell, {low} to {high}", .shown_default = "as -u",
     .limit = "the value is outside its limits", .above = "the halftone cell is at most {high} pixels high",
     .documented = Meaning::zero_follows, .limits = kCellSide, .byte = &S::grey_rect_height},
    {.letter = 'x', .kind = K::number, .usage = "-x<bits per sample>             (0 < x < 9)",
     .value = "<bits>", .meaning = "bits per sample of a grey pure bitmap, {low} to {high}",
     .limit = "bits per sample must be {low} to {high}", .limits = {.low = 1, .high = 8, .fallback = 8},
     .word = &S::bits_per_sample},
    {.letter = 'b', .kind = K::number, .usage = "-b<reduce halftone colors>      (f.e. by 1, less u*c*4, std 0)",
     .value = "<levels>", .meaning = "leave out this many darkest halftone levels",
     .limit = "the reduction must be below 4 x u x c, with u at least 2", .byte = &S::reduce_colours},
    {.letter = 't', .kind = K::real, .usage = "-t<gradation value>             (in %, std 70)",
     .value = "<percent>", .meaning = "gradation, at most {high}; 0 switches it off",
     .limit = "the gradation is at most {high}", .limits = {.high = 99}, .real = &S::gradation},
    {.letter = 'z', .kind = K::number, .usage = "-z<area of gradation>           (in %, std 70)",
     .value = "<percent>", .meaning = "area of the gradation, {low} to {high}",
     .limit = "the area of gradation must be {low} to {high} while the gradation is on",
     .limits = {.low = 1, .high = 99}, .byte = &S::gradation_area},
    {.letter = 'm', .kind = K::number, .usage = "-m<width of picture on paper>   (in mm)",
     .value = "<mm>", .meaning = "width of the picture on paper, at most {high}", .shown_default = "as it comes",
     .limit = "a size on paper cannot be negative", .documented = Meaning::above_own_limit,
     .limits = {.low = 0, .high = kWidestOnPaperMm}, .word = &S::paper_width_mm},
    {.letter = 'n', .kind = K::number, .usage = "-n<height of picture on paper>  (in mm)",
     .value = "<mm>", .meaning = "height of the picture on paper, at most {high}", .shown_default = "as it comes",
     .limit = "a size on paper cannot be negative", .documented = Meaning::above_own_limit,
     .limits = {.low = 0, .high = kHighestOnPaperMm}, .word = &S::paper_height_mm},
    {.letter = 'k', .kind = K::method, .usage = "-k<carry the rounding error to the next cells> (y or n, std n)",
     .value = "<y/n>", .meaning = "carry each cell's rounding error to the next cells",
     .method = HalftoneMethodKind::carried_error},
};
// clang-format on

const char* const kUsageHead = "usage is KALMOSA filename and parameters";
const char* const kBanner[2] = {"", "Converting Bitmap Files to TeX-Fonts"};

const OptionEntry* option_for(char letter) {
  letter = lower_letter(letter);
  for (const OptionEntry& entry : kOptions)
    if (entry.letter == letter) return &entry;
  return nullptr;
}

const Limits& limits_of(char letter) { return option_for(letter)->limits; }

std::string show(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// An option's text with its limits written in for {low} and {high}.
std::string with_limits(std::string_view text, const Limits& limits) {
  constexpr std::string_view kLow = "{low}", kHigh = "{high}";
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, kLow.size()) == kLow) {
      out += show(limits.low);
      i += kLow.size();
    } else if (text.substr(i, kHigh.size()) == kHigh) {
      out += show(limits.high);
      i += kHigh.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_yes(std::string_view value) { return value == "y" || value == "Y"; }
bool is_no(std::string_view value) { return value == "n" || value == "N"; }

// The value into its field; a number field keeps the low 8 or 16 bits.
void apply_option(Settings& s, const OptionEntry& o, std::string_view value) {
  switch (o.kind) {
    case K::text:
      s.*o.text = std::string(value);
      s.*o.flag = true;
      break;
    case K::real: s.*o.real = parse_real_value(value); break;
    case K::number: {
      const std::int32_t number = parse_number_value(value);
      if (o.word != nullptr)
        s.*o.word = static_cast<std::int16_t>(static_cast<std::uint16_t>(number & 0xFFFF));
      else
        s.*o.byte = static_cast<std::uint8_t>(number & 0xFF);
      break;
    }
    case K::yes: s.*o.flag = is_yes(value); break;
    case K::no: s.*o.flag = !is_no(value); break;
    case K::method: s.halftone_method = is_yes(value) ? o.method : Settings{}.halftone_method; break;
    case K::repeat:
      if (value == "y") s.repeat_h = s.repeat_v = 2;
      break;
  }
}

// The defaults and limits, in their order, with the numbers of the option table; the two
// "Sorry" messages go to `sorry`.
void apply_defaults(Settings& s, std::vector<std::string>& sorry) {
  const Limits& bits = limits_of('x');
  if (s.bits_per_sample < bits.low || s.bits_per_sample > bits.high)
    s.bits_per_sample = static_cast<std::int16_t>(bits.fallback);
  const Limits& side = limits_of('u');
  if (s.grey_rect_width == 0) s.grey_rect_width = static_cast<std::uint8_t>(side.fallback);
  if (s.grey_rect_height == 0) s.grey_rect_height = s.grey_rect_width;
  // Every stage sees the cell as it is printed.
  const Limits& height_side = limits_of('c');
  if (s.grey_rect_width > side.high) s.grey_rect_width = static_cast<std::uint8_t>(side.high);
  if (s.grey_rect_height > height_side.high) s.grey_rect_height = static_cast<std::uint8_t>(height_side.high);
  if (s.reduce_colours >= 4 * s.grey_rect_width * s.grey_rect_height) s.reduce_colours = 0;
  if (s.reduce_colours != 0 && s.grey_rect_width < 2) s.reduce_colours = 0;
  const Limits& gradation = limits_of('t');
  if (s.gradation > gradation.high) s.gradation = gradation.high;
  const Limits& area = limits_of('z');
  if (s.gradation > 0 && s.gradation_area < area.low) s.gradation_area = static_cast<std::uint8_t>(area.low);
  if (s.gradation_area > area.high) s.gradation_area = static_cast<std::uint8_t>(area.high);
  const Limits& width = limits_of('m');
  const Limits& height = limits_of('n');
  if (s.paper_height_mm < height.low) s.paper_height_mm = static_cast<std::int16_t>(height.low);
  if (s.paper_width_mm < width.low) s.paper_width_mm = static_cast<std::int16_t>(width.low);
  if (s.paper_width_mm > width.high) {
    sorry.push_back("Sorry, new width set to " + show(width.high) + "mm");
    s.paper_width_mm = static_cast<std::int16_t>(width.high);
  }
  if (s.paper_height_mm > height.high) {
    sorry.push_back("Sorry, new height set to " + show(height.high) + "mm");
    s.paper_height_mm = static_cast<std::int16_t>(height.high);
  }
  const Limits& h = limits_of('h');
  const Limits& v = limits_of('v');
  if (s.h_resolution == 0) s.h_resolution = h.fallback;
  if (s.v_resolution == 0) s.v_resolution = s.h_resolution;
  if (s.h_resolution <= h.low || s.h_resolution > h.high) s.h_resolution = h.fallback;
  if (s.v_resolution <= v.low || s.v_resolution > v.high) s.v_resolution = v.fallback;
}

// The settings when no option is given.
const Settings& standard_settings() {
  static const Settings standard = [] {
    Settings s;
    std::vector<std::string> sorry;
    apply_defaults(s, sorry);
    return s;
  }();
  return standard;
}

// A value that the scan reads as what it says, rather than as 0 for want of a number.
bool readable(OptionKind kind, std::string_view value) {
  if (kind == K::real) {
    if (parse_real_value(value) != 0) return true;
  } else if (parse_number_value(value) != 0) {
    return true;
  }
  // A zero that is written as one.
  std::size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) ++i;
  if (kind == K::number && i < value.size() && value[i] == '$') ++i;
  if (i >= value.size()) return false;
  bool digit = false;
  for (; i < value.size(); ++i) {
    if (value[i] == '0')
      digit = true;
    else if (kind == K::real && value[i] == '.')
      continue;
    else
      return false;
  }
  return digit;
}

// The value of a real or number option's field.
double field(const Settings& s, const OptionEntry& o) {
  if (o.real != nullptr) return s.*o.real;
  if (o.word != nullptr) return s.*o.word;
  return s.*o.byte;
}

// What --help shows as the default of an option.
std::string shown_default(const OptionEntry& o) {
  if (o.shown_default != nullptr) return o.shown_default;
  const Settings& standard = standard_settings();
  switch (o.kind) {
    case K::yes:
    case K::no: return standard.*o.flag ? "y" : "n";
    case K::method: return standard.halftone_method == o.method ? "y" : "n";
    default: return show(field(standard, o));
  }
}

// The last real or number option of a letter, whose value the warnings judge.
struct LastValue {
  std::size_t index = 0;
  std::string parameter;
  std::string next;  // the parameter after it, for "-l 40"
};

// Each warning with the place of its parameter, so that they come in the order given.
using PlacedWarnings = std::vector<std::pair<std::size_t, std::string>>;

// Option k into the settings, with the warnings it needs at once; a real or number option
// is remembered in `last`, since only the last one of a letter counts.
void scan_option(const std::vector<std::string>& parameters, std::size_t k, Settings& s, PlacedWarnings& warnings,
                 std::optional<LastValue>* last) {
  const std::string& p = parameters[k];
  auto warn = [&](std::string text) { warnings.emplace_back(k, std::move(text)); };
  if (p.size() < 2) return warn("-: an option needs a letter, ignored");
  if (p[1] == '-') {
    if (std::string warning = apply_long_option(s, p); !warning.empty()) warn(std::move(warning));
    return;
  }
  const OptionEntry* o = option_for(p[1]);
  if (o == nullptr)
    return warn(p + ": unknown option -" + std::string(1, p[1]) +
                ", ignored; try 'kalmosa --help' for more information");
  const std::string value = p.substr(2);
  apply_option(s, *o, value);
  // -m and -n after --width and --height give the size again, as a later -m does.
  if (o->word == &Settings::paper_width_mm) s.exact_width_mm = 0;
  if (o->word == &Settings::paper_height_mm) s.exact_height_mm = 0;
  switch (o->kind) {
    case K::text: break;
    case K::yes:
    case K::no:
    case K::method:
      if (!is_yes(value) && !is_no(value))
        warn(p + ": the value must be y or n, read as " + (o->kind == K::no ? "y" : "n"));
      break;
    case K::repeat:
      if (value != "y" && !is_no(value)) warn(p + ": only -ry repeats the grey pixels, ignored");
      break;
    case K::real:
    case K::number: {
      LastValue& l = last[o - kOptions].emplace();
      l.index = k;
      l.parameter = p;
      if (value.empty() && k + 1 < parameters.size() && !parameters[k + 1].empty() && parameters[k + 1][0] != '-' &&
          readable(o->kind, parameters[k + 1]))
        l.next = parameters[k + 1];
      break;
    }
  }
}

// The warning about the last value of a real or number option, judged by what the defaults
// and limits made of it; "" when it is taken as given.
std::string value_warning(const OptionEntry& o, const LastValue& l, const Settings& settled) {
  const std::string value = l.parameter.substr(2);
  const double final_value = field(settled, o);
  std::string text;
  if (!l.next.empty()) {
    text = l.parameter + " " + l.next + ": the value must follow the letter, as in " + l.parameter + l.next + "; " +
           l.parameter + " is read as 0 and " + l.next + " as a picture name";
  } else if (value.empty()) {
    text = l.parameter + ": no value, read as 0";
  } else if (!readable(o.kind, value)) {
    text = l.parameter + ": " + value + " is not a number, read as 0";
  }
  if (!text.empty()) {
    if (final_value != 0) text += ", " + show(final_value) + " used";
    // A bare -h is how many programs are asked for their help.
    if (o.letter == 'h' && value.empty() && l.next.empty()) text += "; try 'kalmosa --help' for more information";
    return text;
  }
  const double given = o.kind == K::real ? parse_real_value(value) : parse_number_value(value);
  if (o.kind == K::number) {
    const std::int32_t number = parse_number_value(value);
    const bool word = o.word != nullptr;
    if (word ? number < -32768 || number > 32767 : number < 0 || number > 255)
      return l.parameter + ": " + value + " is outside " + (word ? "-32768 to 32767" : "0 to 255") + ", " +
             show(final_value) + " used";
  }
  if (final_value == given) return "";
  if (o.documented == Meaning::zero_follows && given == 0) return "";
  if (o.documented == Meaning::above_own_limit && given > 0) return "";
  const char* reason = o.above != nullptr && given > o.limits.high ? o.above : o.limit;
  return l.parameter + ": " + with_limits(reason, o.limits) + ", " + show(final_value) + " used";
}

}  // namespace


std::int32_t parse_number_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  }
  if (i >= text.size()) return 0;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    int digit = hex ? hex_digit(text[i]) : (is_digit(text[i]) ? text[i] - '0' : -1);
    if (digit < 0) return 0;
    value = value * (hex ? 16 : 10) + digit;
    if (value > (std::int64_t{1} << 31)) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min())
    return 0;
  return static_cast<std::int32_t>(value);
}

double parse_real_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return 0;
  }
  if (i != text.size()) return 0;
  std::string number(text.substr(start));
  double value = std::strtod(number.c_str(), nullptr);
  return std::isfinite(value) ? value : 0;
}

std::vector<std::string> split_parameters(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
    std::size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > 32) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<std::string> usage_lines() {
  std::vector<std::string> lines{kUsageHead};
  for (const OptionEntry& o : kOptions) lines.emplace_back(o.usage);
  return lines;
}

std::string help_option_lines() {
  constexpr std::size_t kMeaningColumn = 15;
  constexpr std::size_t kDefaultColumn = 59;
  std::string out;
  for (const OptionEntry& o : kOptions) {
    std::string line = std::string("  -") + o.letter + o.value;
    line.resize(std::max(line.size() + 1, kMeaningColumn), ' ');
    line += with_limits(o.meaning, o.limits);
    if (!o.no_default) {
      line.resize(std::max(line.size() + 2, kDefaultColumn), ' ');
      line += '(';
      line += shown_default(o);
      line += ')';
    }
    out += line + '\n';
  }
  return out;
}

ParsedParameters parse_parameters(const std::vector<std::string>& parameters) {
  ParsedParameters parsed;
  Settings& s = parsed.settings;
  PlacedWarnings warnings;
  std::optional<LastValue> last[std::size(kOptions)];
  std::vector<std::string> names;
  bool stopped = false;
  bool smoothing_given = false;
  for (std::size_t k = 0; k < parameters.size(); ++k) {
    const std::string& p = parameters[k];
    if (!p.empty() && p[0] == '-') {
      scan_option(parameters, k, s, warnings, last);
      smoothing_given = smoothing_given || (p.size() >= 2 && lower_letter(p[1]) == 'd');
    } else if (p.empty() || p == " ") {  // the scan stops here
      stopped = true;
      break;
    } else {
      s.input_path = p.substr(0, 255);
      names.push_back(p);
    }
  }
  parsed.named = !stopped && !s.input_path.empty();
  apply_defaults(s, parsed.corrections);
  if (s.halftone_method == HalftoneMethodKind::carried_error && smoothing_given)
    parsed.notes.push_back("-d is not applied with -ky, the carried rounding error takes its place");

  std::string explained_name;  // a number taken as a name, already named in a warning
  for (const OptionEntry& o : kOptions) {
    const std::optional<LastValue>& l = last[&o - kOptions];
    if (!l) continue;
    if (!l->next.empty()) explained_name = l->next;
    std::string text = value_warning(o, *l, s);
    if (!text.empty()) warnings.emplace_back(l->index, std::move(text));
  }
  std::stable_sort(warnings.begin(), warnings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [index, text] : warnings) parsed.warnings.push_back(std::move(text));
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    if (names[i] == explained_name) continue;
    parsed.warnings.push_back("picture name " + names[i] + " ignored, the last one given (" + names.back() +
                              ") is used");
  }
  return parsed;
}

void parse_command_line(RunState& run, const std::vector<std::string>& given) {
  Console& console = run.console;
  for (const char* line : kBanner) console.sayln(line);

  std::vector<std::string> parameters = given;
  if (parameters.empty()) {
    for (const std::string& line : usage_lines()) console.sayln(line);
    std::optional<std::string> line = console.read_line(255);
    if (!line || line->empty()) end_program(run, StopKind::normal);
    if (line->size() <= 126) parameters = split_parameters(*line);
  }

  run.parameters_text.clear();
  for (const std::string& p : parameters) run.parameters_text += (run.parameters_text.empty() ? "" : " ") + p;
  ParsedParameters parsed = parse_parameters(parameters);
  for (const std::string& warning : parsed.warnings) console.diagln("kalmosa: warning: ", warning);
  run.settings = parsed.settings;
  if (!parsed.named) refuse(run, "give the name of your bitmap file next time");
  for (const std::string& message : parsed.corrections) console.diagln(message);
  for (const std::string& note : parsed.notes) console.diagln("kalmosa: note: ", note);
}

}  // namespace kalmosa
