// Hints of a run that are not about its parameters: a picture name whose extension is a
// known one in another letter case.
#pragma once

#include <string>

#include "run/run.hpp"

namespace kalmosa {

// The format a picture extension names when compared without regard to letter case, and
// the extension as the readers take it ("" when it names none).
struct ExtensionMatch {
  const char* format = "";
  std::string extension;
};
ExtensionMatch case_insensitive_reader(const std::string& path);

// For a picture that goes to no reader: the hint when its extension is a reader's in another
// letter case, and a warning when -l makes it convert as a pure bitmap.
void note_unread_extension(RunState& run);

// After a refusal of the picture: what its first bytes say it is, when that is a format the
// program reads under another name than the one it has. The reader stays the one the
// extension chose.
void hint_picture_content(RunState& run);

}  // namespace kalmosa
