// The picture readers. Each is called with the picture file open as the input, at its
// start, and returns with PictureInfo filled and the input open on the raster source.
#pragma once

namespace kalmosa {

struct RunState;

void read_gif_picture(RunState& run);
void read_pcx_picture(RunState& run);
void read_iff_picture(RunState& run);
void read_bmp_picture(RunState& run);
void read_img_picture(RunState& run);
void read_tiff_picture(RunState& run);
void read_cut_picture(RunState& run);
void read_png_picture(RunState& run);
void read_jpeg_picture(RunState& run);
void read_pnm_picture(RunState& run);

}  // namespace kalmosa
