// The long help of --help.
#pragma once

#include <string>

namespace kalmosa {

// The text of --help, every line ended by a line break.
std::string help_text();

}  // namespace kalmosa
