// The long options ("--name" or "--name=value"): one table, from which the scan of each,
// the warning about an unknown one and their lines of --help are made.
#pragma once

#include <string>

#include "run/settings.hpp"

namespace kalmosa {

// Takes the long option `parameter` into `s`. Returns the warning about it (without
// "kalmosa: warning: "), or "" when it is taken as given.
std::string apply_long_option(Settings& s, const std::string& parameter);

// The lines of --help that describe the long options, each ended by a line break.
std::string help_long_option_lines();

}  // namespace kalmosa
