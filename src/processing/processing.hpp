// The picture processing stages called by the driver.
#pragma once

namespace kalmosa {

struct Conversion;

// Stretches a work file made for a screen with tall pixels (n rows become n + 1).
void stretch_rows(Conversion& run);
// Resamples the picture to the size on paper given by -m and -n.
void scale_picture(Conversion& run);
// Halftones a grey picture into the font temporary file, which becomes the raster source.
void halftone_picture(Conversion& run);

}  // namespace kalmosa
