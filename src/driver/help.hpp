// The long help of --help and the version line of --version.
#pragma once

namespace kalmosa {

// The text of --help, every line ended by a line break.
extern const char* const kHelpText;

}  // namespace kalmosa
