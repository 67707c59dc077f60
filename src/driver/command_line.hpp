// The command line: the scan of the parameters with the warnings about them, the usage text
// and the options of --help, all made from one table of the options.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/settings.hpp"

namespace kalmosa {

// The usage text: its first line, then one line per option.
std::vector<std::string> usage_lines();

// The lines of --help that describe the options, each ended by a line break.
std::string help_option_lines();

// Integer value of an option: optional blanks, sign, decimal digits or "$" and hex digits.
// Anything else, or a value outside 31 bits, is 0.
std::int32_t parse_number_value(std::string_view text);
// Real value of an option: sign, digits, optional fraction and exponent; anything else is 0.
double parse_real_value(std::string_view text);
// Splits a parameter text at runs of characters with codes 0 to 32.
std::vector<std::string> split_parameters(std::string_view text);

// What a parameter list makes of Settings, in one pass.
struct ParsedParameters {
  Settings settings;  // with the defaults and limits applied
  bool named = false;  // a picture name was given and the scan did not stop at an empty one
  // One text per parameter that the scan ignores or whose value the defaults and limits
  // change (the two paper sizes aside), then one per picture name that a later one
  // replaces; without the "kalmosa: warning: " in front.
  std::vector<std::string> warnings;
  std::vector<std::string> corrections;  // the two "Sorry" messages of the paper sizes
  // What the settings do not do as one might expect (-d beside -ky), without the
  // "kalmosa: note: " in front.
  std::vector<std::string> notes;
};
ParsedParameters parse_parameters(const std::vector<std::string>& parameters);

struct RunState;

// Writes the banner, fills Settings from the parameters (or from one console line when
// there are none) with the warnings about them. Ends the run when there is no picture name.
void parse_command_line(RunState& run, const std::vector<std::string>& parameters);

}  // namespace kalmosa
