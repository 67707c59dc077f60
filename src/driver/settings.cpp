// The command line: banner, usage text, the console fallback, the scan of the options
// and the defaults and limits applied after it.
#include "driver/settings.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "run/run.hpp"
#include "run/stops.hpp"
#include "driver/parameter_warnings.hpp"

namespace kalmosa {

// Shown one by one when the program starts without parameters. The array length is also fixed in
// the extern declaration of the header, so adding or removing an option line means changing the 22
// in both places.
const char* const kUsageLines[22] = {
    "usage is KALMOSA filename and parameters",
    "-f<name of picture for TeX>     (std filename)",
    "-h<horizontal resolution>       (pixel/inch, std 300)",
    "-v<vertical resolution>         (pixel/inch, std 300)",
    "-l<length of mapline>           (in bytes, only pure bitmaps)",
    "-a<show pictures on screen>     (y or n, std n)",
    "-e<stretch EGA pictures>        (y or n, std y)",
    "-i<inversion of pixels>         (y or n, std n)",
    "-g<greypixels in bitmap>        (y or n, std n)",
    "-p<write pixel files>           (y or n, std n)",
    "-w<let white be light grey>     (y or n, std y)",
    "-d<distribute errors>           (y or n, std y)",
    "-s<separation of grey dots>     (y or n, std n)",
    "-r<repeat each grey pixel>      (y or n, std n)",
    "-u<pixels for grey rectangle>   (less 8)",
    "-c<vert. pixels for rectangle>  (less 8)",
    "-x<bits per sample>             (0 < x < 9)",
    "-b<reduce halftone colors>      (f.e. by 1, less u*c*4, std 0)",
    "-t<gradation value>             (in %, std 70)",
    "-z<area of gradation>           (in %, std 70)",
    "-m<width of picture on paper>   (in mm)",
    "-n<height of picture on paper>  (in mm)",
};

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15, or -1 for a character that is no hex digit; parse_number_value takes the negative
// result as its sign to give up.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the single letter counts. Options that are normally off are set with is_yes and those
// normally on with !is_no, so a missing or misspelt value falls back to the usual state: "-i"
// leaves inversion off, "-d" leaves error distribution on.
bool is_yes(std::string_view value) { return value == "y" || value == "Y"; }
bool is_no(std::string_view value) { return value == "n" || value == "N"; }

// The kept low bits of a number option.
std::uint8_t low8(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }
// The cut comes before the limits of apply_defaults, which see only what is left: 70000 arrives as
// 4464, and 40000 as -25536.
std::int16_t low16(std::int32_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

const char* const kBanner[2] = {"", "Converting Bitmap Files to TeX-Fonts"};

}  // namespace

// All or nothing: one wrong character makes the whole value 0, so "12x" gives 0 and not 12. The
// caller cannot tell this from a typed 0.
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
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
    // Exactly 2^31 may pass, because with a minus sign it is the smallest 32-bit number; without
    // one the range test below turns it into 0.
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
  // Digits on both sides of the point are counted together, so "5." and ".5" are numbers, while
  // "." and "-" are not.
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    // An "e" must be followed by at least one digit: "1e" and "1e+" give 0, not 1.
    if (exponent_digits == 0) return 0;
  }
  // Anything left over spoils the value: "300dpi" is 0, which apply_defaults then replaces by 300
  // for the horizontal resolution.
  if (i != text.size()) return 0;
  std::string number(text.substr(start));
  // The text has passed the checks above, so the other spellings strtod knows, such as "inf",
  // "nan" or "0x10", never get here.
  double value = std::strtod(number.c_str(), nullptr);
  // A huge exponent such as "1e999" overflows to infinity and is taken as 0.
  return std::isfinite(value) ? value : 0;
}

// Quotes have no meaning here, so a file name with a space becomes two words. The casts to
// unsigned char keep bytes from 128 up, as in UTF-8 names, from being negative and counting as
// blanks.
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

namespace {

// Expects a parameter that starts with "-". The value must follow the letter directly: "-h 600"
// gives -h an empty value, thus 0, and scan_parameters takes the separate "600" for a picture
// name.
void apply_option(Settings& s, std::string_view parameter) {
  if (parameter.size() < 2) return;  // a lone "-"
  char letter = parameter[1];
  if (letter >= 'A' && letter <= 'Z') letter = static_cast<char>(letter - 'A' + 'a');
  std::string_view value = parameter.substr(2);
  switch (letter) {
    case 'f':
      s.tex_name_arg = std::string(value);
      // Kept apart from the text so that a bare "-f" still counts as given;
      // refuse_name_tex_cannot_use then looks at the empty name instead of the input path.
      s.tex_name_given = true;
      break;
    case 'h': s.h_resolution = parse_real_value(value); break;
    case 'v': s.v_resolution = parse_real_value(value); break;
    case 'l': s.mapline_length = low16(parse_number_value(value)); break;
    case 'a': s.show_on_screen = is_yes(value); break;
    case 'e': s.stretch_ega = !is_no(value); break;
    case 'i': s.invert_pixels = is_yes(value); break;
    case 'g': s.grey_pixels = is_yes(value); break;
    case 'p': s.write_pxl = is_yes(value); break;
    case 'w': s.white_light_grey = !is_no(value); break;
    case 'd': s.distribute_errors = !is_no(value); break;
    case 's': s.separate_grey_dots = is_yes(value); break;
    case 'r':
      if (value == "y") s.repeat_h = s.repeat_v = 2;
      break;
    case 'u': s.grey_rect_width = low8(parse_number_value(value)); break;
    case 'c': s.grey_rect_height = low8(parse_number_value(value)); break;
    case 'x': s.bits_per_sample = low16(parse_number_value(value)); break;
    case 'b': s.reduce_colours = low8(parse_number_value(value)); break;
    case 't': s.gradation = parse_real_value(value); break;
    case 'z': s.gradation_area = low8(parse_number_value(value)); break;
    case 'm': s.paper_width_mm = low16(parse_number_value(value)); break;
    case 'n': s.paper_height_mm = low16(parse_number_value(value)); break;
    default: break;  // letters outside the table are ignored
  }
}

}  // namespace

// Works from left to right, so a later option or picture name replaces an earlier one. Options
// already applied stay in `settings` even when the result is false.
bool scan_parameters(Settings& settings, const std::vector<std::string>& parameters) {
  for (const std::string& parameter : parameters) {
    if (!parameter.empty() && parameter[0] == '-') {
      apply_option(settings, parameter);
      continue;
    }
    // A blank parameter ends the scan as a failure, even when a picture name was found before it.
    if (parameter.empty() || parameter == " ") return false;
    settings.input_path = parameter.substr(0, 255);
  }
  return !settings.input_path.empty();
}

// The order matters, as several steps build on values set just before. Zero, which the parsers
// also give for unreadable text, mostly means "take the standard". `sorry` may be null when the
// messages are not wanted.
void apply_defaults(Settings& s, std::vector<std::string>* sorry) {
  if (s.bits_per_sample < 1 || s.bits_per_sample > 8) s.bits_per_sample = 8;
  if (s.grey_rect_width == 0) s.grey_rect_width = 2;
  // Needs the width settled first: -u4 alone gives a rectangle of 4 by 4, neither option gives 2
  // by 2.
  if (s.grey_rect_height == 0) s.grey_rect_height = s.grey_rect_width;
  // These capped copies serve only the bound for the reduction. With 2 by 2 it is 4 * 2 * 2 = 16,
  // so -b15 stays and -b16 goes back to 0.
  int u = s.grey_rect_width > 7 ? 7 : s.grey_rect_width;
  int c = s.grey_rect_height > 7 ? 7 : s.grey_rect_height;
  if (s.reduce_colours >= 4 * u * c) s.reduce_colours = 0;
  if (s.reduce_colours != 0 && s.grey_rect_width < 2) s.reduce_colours = 0;
  if (s.gradation > 99.0) s.gradation = 99.0;
  if (s.gradation > 0 && s.gradation_area == 0) s.gradation_area = 1;
  if (s.gradation_area > 99) s.gradation_area = 99;
  // Zero stands for a size that was not given; size_that_fits_hint reads it that way too.
  if (s.paper_height_mm < 0) s.paper_height_mm = 0;
  if (s.paper_width_mm < 0) s.paper_width_mm = 0;
  if (s.paper_width_mm > 200) {
    if (sorry != nullptr) sorry->push_back("Sorry, new width set to 200mm");
    s.paper_width_mm = 200;
  }
  if (s.paper_height_mm > 280) {
    if (sorry != nullptr) sorry->push_back("Sorry, new height set to 280mm");
    s.paper_height_mm = 280;
  }
  if (s.h_resolution == 0) s.h_resolution = 300.0;
  // Copied before the range checks, so -h600 alone gives 600 by 600. With -h3000 alone both become
  // 3000 here and then both fall back to 300.
  if (s.v_resolution == 0) s.v_resolution = s.h_resolution;
  if (s.h_resolution <= 0 || s.h_resolution > 2000.0) s.h_resolution = 300.0;
  if (s.v_resolution <= 0 || s.v_resolution > 2000.0) s.v_resolution = 300.0;
}

void parse_command_line(RunState& run, const std::vector<std::string>& given) {
  Console& console = run.console;
  for (const char* line : kBanner) console.sayln(line);

  std::vector<std::string> parameters = given;
  if (parameters.empty()) {
    for (const char* line : kUsageLines) console.sayln(line);
    std::optional<std::string> line = console.read_line(255);
    // end_program does not come back, so the line can be read without another test below.
    if (!line || line->empty()) end_program(run, StopKind::normal);
    // A longer line leaves the list empty, so no picture name comes from it.
    if (line->size() <= 126) parameters = split_parameters(*line);
  }

  Settings& s = run.settings;
  // Comes before the scan so that the warnings appear even when the run is then refused.
  for (const std::string& warning : parameter_warnings(parameters)) console.diagln("kalmosa: warning: ", warning);
  if (!scan_parameters(s, parameters)) refuse(run, "give the name of your bitmap file next time");

  std::vector<std::string> sorry;
  apply_defaults(s, &sorry);
  for (const std::string& message : sorry) console.diagln(message);

  PictureInfo& p = run.picture;
  // The byte must be eight copies of the bit: whiten_beyond_width fills the end of one row with
  // both.
  p.white_byte = s.invert_pixels ? 0x00 : 0xFF;
  p.white_bit = s.invert_pixels ? 0 : 1;
  p.invert = s.invert_pixels;
}

}  // namespace kalmosa
