// A picture's name longer than 7 letters, which is cut: the warning that names both, and
// the one about the files of another picture that the conversion replaces under the cut
// name.
#pragma once

#include "run/run.hpp"

namespace kalmosa {

// Records the name asked for (run.asked_name) and warns when it was cut, and when the
// macro file of the cut name was made for a picture asked for under another name.
void note_cut_name(RunState& run);

}  // namespace kalmosa
