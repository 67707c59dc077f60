// The command line: the usage text, the scan of the parameters and their defaults and limits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/settings.hpp"

namespace kalmosa {

// The usage text: its first line, then one line per option.
extern const char* const kUsageLines[22];

// Integer value of an option: optional blanks, sign, decimal digits or "$" and hex digits.
// Anything else, or a value outside 31 bits, is 0.
std::int32_t parse_number_value(std::string_view text);
// Real value of an option: sign, digits, optional fraction and exponent; anything else is 0.
double parse_real_value(std::string_view text);
// Splits a parameter text at runs of characters with codes 0 to 32.
std::vector<std::string> split_parameters(std::string_view text);

struct RunState;

// Writes the banner, fills Settings from the parameters (or from one console line when
// there are none) and applies the defaults and limits. Ends the run when there is no
// picture name; sets the white values and `invert` of the picture description.
void parse_command_line(RunState& run, const std::vector<std::string>& parameters);

// The scan and the defaults alone, without banner or console: what a parameter list
// makes of Settings. Returns false when no picture name results.
bool scan_parameters(Settings& settings, const std::vector<std::string>& parameters);
// The defaults and limits, in their order; the two "Sorry" messages go to `sorry`.
void apply_defaults(Settings& settings, std::vector<std::string>* sorry);

}  // namespace kalmosa
