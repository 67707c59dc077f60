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
};

// A value whose change by the defaults and limits is a documented meaning, not a correction.
enum class Meaning {
  none,
  zero_follows,     // 0 takes the value of another option (-v0 as -h, -c0 as -u)
  above_own_limit,  // above its limit it is corrected with a message of its own (-m, -n)
};

struct OptionEntry {
  char letter;
  OptionKind kind;
  const char* usage;    // its line of the usage text
  const char* value;    // --help: what the value is, "<dpi>"
  const char* meaning;  // --help
  const char* shown_default;  // --help: the default, or nullptr
  const char* limit;    // the warning's reason when the limits change a value that was read
  Meaning documented = Meaning::none;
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

// clang-format off
const OptionEntry kOptions[] = {
    {'f', K::text, "-f<name of picture for TeX>     (std filename)",
     "<name>", "name of the picture for TeX", "the picture's file name", nullptr,
     Meaning::none, &S::tex_name_arg, nullptr, nullptr, nullptr, &S::tex_name_given},
    {'h', K::real, "-h<horizontal resolution>       (pixel/inch, std 300)",
     "<dpi>", "horizontal resolution, above 0, at most 2000", "300",
     "a resolution must be above 0 and at most 2000 dpi",
     Meaning::none, nullptr, &S::h_resolution},
    {'v', K::real, "-v<vertical resolution>         (pixel/inch, std 300)",
     "<dpi>", "vertical resolution", "as -h", "a resolution must be above 0 and at most 2000 dpi",
     Meaning::zero_follows, nullptr, &S::v_resolution},
    {'l', K::number, "-l<length of mapline>           (in bytes, only pure bitmaps)",
     "<bytes>", "length of one row, pure bitmaps only", nullptr, "the value is outside its limits",
     Meaning::none, nullptr, nullptr, &S::mapline_length},
    {'a', K::yes, "-a<show pictures on screen>     (y or n, std n)",
     "<y/n>", "show the picture on the screen", "n", nullptr,
     Meaning::none, nullptr, nullptr, nullptr, nullptr, &S::show_on_screen},
    {'e', K::no, "-e<stretch EGA pictures>        (y or n, std y)",
     "<y/n>", "stretch pictures made for tall screen pixels", "y", nullptr,
     Meaning::none, nullptr, nullptr, nullptr, nullptr, &S::stretch_ega},
    {'i', K::yes, "-i<inversion of pixels>         (y or n, std n)",
     "<y/n>", "invert the pixels", "n", nullptr,
     Meaning::none, nullptr, nullptr, nullptr, nullptr, &S::invert_pixels},
    {'g', K::yes, "-g<greypixels in bitmap>        (y or n, std n)",
     "<y/n>", "the pure bitmap holds grey samples", "n", nullptr,
     Meaning::none, nullptr, nullptr, nullptr, nullptr, &S::grey_pixels},
    {'p', K::yes, "-p<write pixel files>           (y or n, std n)",
     "<y/n>", "write PXL files instead of PK files", "n", nullptr,
     Meaning::none, nullptr, nullptr, nullptr, nullptr, &S::write_pxl},
    {'w', K::no, "-w<let white be light grey>     (y or n, std y)",
     "<y/n>", "let white be a light grey", "y", nullptr,
     Meaning::none, nullptr, nullptr, nullptr, nullptr, &S::white_light_grey},
    {'d', K::no, "-d<distribute errors>           (y or n, std y)",
     "<y/n>", "distribute the rounding errors", "y", nullptr,
     Meaning::none, nullptr, nullptr, nullptr, nullptr, &S::distribute_errors},
    {'s', K::yes, "-s<separation of grey dots>     (y or n, std n)",
     "<y/n>", "separate the halftone dots", "n", nullptr,
     Meaning::none, nullptr, nullptr, nullptr, nullptr, &S::separate_grey_dots},
    {'r', K::repeat, "-r<repeat each grey pixel>      (y or n, std n)",
     "y", "repeat every grey pixel twice each way", "no repeat", nullptr,
     Meaning::none},
    {'u', K::number, "-u<pixels for grey rectangle>   (less 8)",
     "<pixels>", "width of the halftone cell, 1 to 7", "2", "a grey rectangle needs at least 1 pixel",
     Meaning::none, nullptr, nullptr, nullptr, &S::grey_rect_width},
    {'c', K::number, "-c<vert. pixels for rectangle>  (less 8)",
     "<pixels>", "height of the halftone cell, 1 to 7", "as -u", "the value is outside its limits",
     Meaning::zero_follows, nullptr, nullptr, nullptr, &S::grey_rect_height},
    {'x', K::number, "-x<bits per sample>             (0 < x < 9)",
     "<bits>", "bits per sample of a grey pure bitmap, 1 to 8", "8", "bits per sample must be 1 to 8",
     Meaning::none, nullptr, nullptr, &S::bits_per_sample},
    {'b', K::number, "-b<reduce halftone colors>      (f.e. by 1, less u*c*4, std 0)",
     "<levels>", "leave out this many darkest halftone levels", "0",
     "the reduction must be below 4 x u x c, with u at least 2",
     Meaning::none, nullptr, nullptr, nullptr, &S::reduce_colours},
    {'t', K::real, "-t<gradation value>             (in %, std 70)",
     "<percent>", "gradation, at most 99; 0 switches it off", "70", "the gradation is at most 99",
     Meaning::none, nullptr, &S::gradation},
    {'z', K::number, "-z<area of gradation>           (in %, std 70)",
     "<percent>", "area of the gradation, 1 to 99", "70",
     "the area of gradation must be 1 to 99 while the gradation is on",
     Meaning::none, nullptr, nullptr, nullptr, &S::gradation_area},
    {'m', K::number, "-m<width of picture on paper>   (in mm)",
     "<mm>", "width of the picture on paper, at most 200", "as it comes", "a size on paper cannot be negative",
     Meaning::above_own_limit, nullptr, nullptr, &S::paper_width_mm},
    {'n', K::number, "-n<height of picture on paper>  (in mm)",
     "<mm>", "height of the picture on paper, at most 280", "as it comes", "a size on paper cannot be negative",
     Meaning::above_own_limit, nullptr, nullptr, &S::paper_height_mm},
    {'k', K::yes, "-k<carry the rounding error to the next cells> (y or n, std n)",
     "<y/n>", "carry each cell's rounding error to the next cells", "n", nullptr,
     Meaning::none, nullptr, nullptr, nullptr, nullptr, &S::carry_errors},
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
    case K::repeat:
      if (value == "y") s.repeat_h = s.repeat_v = 2;
      break;
  }
}

// The defaults and limits, in their order; the two "Sorry" messages go to `sorry`.
void apply_defaults(Settings& s, std::vector<std::string>& sorry) {
  if (s.bits_per_sample < 1 || s.bits_per_sample > 8) s.bits_per_sample = 8;
  if (s.grey_rect_width == 0) s.grey_rect_width = 2;
  if (s.grey_rect_height == 0) s.grey_rect_height = s.grey_rect_width;
  int u = s.grey_rect_width > 7 ? 7 : s.grey_rect_width;
  int c = s.grey_rect_height > 7 ? 7 : s.grey_rect_height;
  if (s.reduce_colours >= 4 * u * c) s.reduce_colours = 0;
  if (s.reduce_colours != 0 && s.grey_rect_width < 2) s.reduce_colours = 0;
  if (s.gradation > 99.0) s.gradation = 99.0;
  if (s.gradation > 0 && s.gradation_area == 0) s.gradation_area = 1;
  if (s.gradation_area > 99) s.gradation_area = 99;
  if (s.paper_height_mm < 0) s.paper_height_mm = 0;
  if (s.paper_width_mm < 0) s.paper_width_mm = 0;
  if (s.paper_width_mm > 200) {
    sorry.push_back("Sorry, new width set to 200mm");
    s.paper_width_mm = 200;
  }
  if (s.paper_height_mm > 280) {
    sorry.push_back("Sorry, new height set to 280mm");
    s.paper_height_mm = 280;
  }
  if (s.h_resolution == 0) s.h_resolution = 300.0;
  if (s.v_resolution == 0) s.v_resolution = s.h_resolution;
  if (s.h_resolution <= 0 || s.h_resolution > 2000.0) s.h_resolution = 300.0;
  if (s.v_resolution <= 0 || s.v_resolution > 2000.0) s.v_resolution = 300.0;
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

std::string show(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The value of a real or number option's field.
double field(const Settings& s, const OptionEntry& o) {
  if (o.real != nullptr) return s.*o.real;
  if (o.word != nullptr) return s.*o.word;
  return s.*o.byte;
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
  switch (o->kind) {
    case K::text: break;
    case K::yes:
    case K::no:
      if (!is_yes(value) && !is_no(value))
        warn(p + ": the value must be y or n, read as " + (o->kind == K::yes ? "n" : "y"));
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
  return l.parameter + ": " + o.limit + ", " + show(final_value) + " used";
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
    line += o.meaning;
    if (o.shown_default != nullptr) {
      line.resize(std::max(line.size() + 2, kDefaultColumn), ' ');
      line += std::string("(") + o.shown_default + ")";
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
  if (s.carry_errors && smoothing_given)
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
