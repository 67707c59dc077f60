// The parameters of a run: one field per option letter plus the picture file name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalmosa {

struct Settings {
  std::string input_path;
  std::string tex_name_arg;
  bool tex_name_given = false;
  double h_resolution = 0;
  double v_resolution = 0;
  std::int16_t mapline_length = 0;
  bool show_on_screen = false;
  bool stretch_ega = true;
  bool invert_pixels = false;
  bool grey_pixels = false;
  bool write_pxl = false;
  bool white_light_grey = true;
  bool distribute_errors = true;
  bool separate_grey_dots = false;
  std::uint8_t repeat_h = 1;
  std::uint8_t repeat_v = 1;
  std::uint8_t grey_rect_width = 0;
  std::uint8_t grey_rect_height = 0;
  std::int16_t bits_per_sample = 8;
  std::uint8_t reduce_colours = 0;
  double gradation = 70.0;
  std::uint8_t gradation_area = 70;
  std::int16_t paper_width_mm = 0;
  std::int16_t paper_height_mm = 0;
};

// The usage text: its first line, then one line per option.
extern const char* const kUsageLines[22];

// Integer value of an option: optional blanks, sign, decimal digits or "$" and hex digits.
// Anything else, or a value outside 31 bits, is 0.
std::int32_t parse_number_value(std::string_view text);
// Real value of an option: sign, digits, optional fraction and exponent; anything else is 0.
double parse_real_value(std::string_view text);
// Splits a parameter text at runs of characters with codes 0 to 32.
std::vector<std::string> split_parameters(std::string_view text);

struct Conversion;

// Writes the banner, fills Settings from the parameters (or from one console line when
// there are none) and applies the defaults and limits. Ends the run when there is no
// picture name; sets the white values and `invert` of the picture description.
void parse_command_line(Conversion& run, const std::vector<std::string>& parameters);

// The scan and the defaults alone, without banner or console: what a parameter list
// makes of Settings. Returns false when no picture name results.
bool scan_parameters(Settings& settings, const std::vector<std::string>& parameters);
// The defaults and limits, in their order; the two "Sorry" messages go to `sorry`.
void apply_defaults(Settings& settings, std::vector<std::string>* sorry);

}  // namespace kalmosa
