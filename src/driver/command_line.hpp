// The command line: one table of the options, from which the scan of the parameters, the
// warnings about them, the usage text and the options of --help are made.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run/settings.hpp"

namespace kalmosa {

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
  // to tell that it was given; -r sets both repeat counts).
  std::string Settings::*text = nullptr;
  double Settings::*real = nullptr;
  std::int16_t Settings::*word = nullptr;
  std::uint8_t Settings::*byte = nullptr;
  bool Settings::*flag = nullptr;
};

// Every option, in the order of the usage text.
std::span<const OptionEntry> option_table();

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
};
ParsedParameters parse_parameters(const std::vector<std::string>& parameters);

struct RunState;

// Writes the banner, fills Settings from the parameters (or from one console line when
// there are none) with the warnings about them. Ends the run when there is no picture name.
void parse_command_line(RunState& run, const std::vector<std::string>& parameters);

}  // namespace kalmosa
