// The GIF reader's general loop alone, without the fast loop that takes the plain codes:
// for tests that hold the two against each other.
#pragma once

namespace kalmosa {

struct RunState;

void read_gif_picture_general_only(RunState& run);

}  // namespace kalmosa
