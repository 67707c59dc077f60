// The picture processing stages called by the driver.
#pragma once

#include <cstdint>

namespace kalmosa {

struct RunState;
class Display;

// Stretches a work file made for a screen with tall pixels (n rows become n + 1).
void stretch_rows(RunState& run);
// Resamples the picture to the size on paper given by -m and -n.
void scale_picture(RunState& run);
// Halftones a grey picture into the font temporary file, which becomes the raster source,
// showing it on `display`. With the q key at the end of the grey preview the file is left
// closed and `quit` is set: the caller keeps it and ends the run.
struct HalftoneOutcome {
  bool quit = false;
  std::int32_t row_bytes = 0;  // of the halftoned picture
};
HalftoneOutcome halftone_picture(RunState& run, Display& display);

}  // namespace kalmosa
