// Warnings about the parameters of a run, without the "kalmosa: warning: " in front.
#pragma once

#include <string>
#include <vector>

namespace kalmosa {

// One text per parameter that the scan ignores or whose value the defaults and limits
// change (the two paper-size corrections aside, which have their own messages), and one per
// picture name that a later one replaces; in the order of the parameters, the
// replaced names last.
std::vector<std::string> parameter_warnings(const std::vector<std::string>& parameters);

}  // namespace kalmosa
