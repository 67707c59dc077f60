// The picture readers. Each is called with the picture file open as the input, at its
// start, and returns with PictureInfo filled and the input open on the raster source.
#pragma once

namespace kalmosa {

struct Conversion;

void read_gif_picture(Conversion& run);
void read_pcx_picture(Conversion& run);
void read_iff_picture(Conversion& run);
void read_bmp_picture(Conversion& run);
void read_img_picture(Conversion& run);
void read_tiff_picture(Conversion& run);
void read_cut_picture(Conversion& run);
void read_png_picture(Conversion& run);
void read_jpeg_picture(Conversion& run);
void read_pnm_picture(Conversion& run);

}  // namespace kalmosa
