// The PXL file of a font: the id word put before the rasters are gathered, and, once the
// font is complete, the directory of 128 entries, the postamble and the one write of the
// whole buffer. The raster_buffer is the file's image.
#include "fonts/pxl_writer.hpp"

#include "fonts/font_names.hpp"
#include "fonts/font_work.hpp"
#include "fonts/fonts.hpp"
#include "run/byte_order.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"

namespace kalmosa {

namespace {

constexpr std::uint32_t kPxlId = 1001;
constexpr std::uint32_t kMagnification = 1000;
// The directory's 512 words and the three postamble words put before the pointer.
constexpr std::uint32_t kWordsBeforePointer = 128 * 4 + 3;

}  // namespace

// A full font's rasters leave less than the directory and postamble need in the fixed
// buffer; it grows, since the file must still be whole.
void put_raster_half(RunState&, FontWork& fw, std::uint32_t value) {
  fw.raster.write_position =
      static_cast<std::uint32_t>(put_big_endian(fw.raster_buffer, fw.raster.write_position, value, 2));
}

void put_raster_word(RunState&, FontWork& fw, std::uint32_t value) {
  fw.raster.write_position =
      static_cast<std::uint32_t>(put_big_endian(fw.raster_buffer, fw.raster.write_position, value, 4));
}

bool open_pxl_file(RunState& run, FontWork& fw, int font) {
  fw.font_path = create_output_at(run, fw, pxl_file_place(run, font));
  if (run.io_code != 0) return false;
  fw.raster.write_position = 0;
  put_raster_word(run, fw, kPxlId);
  return true;
}

void finish_pxl_file(RunState& run, FontWork& fw, int font) {
  for (int c = 0; c < 128; ++c) {
    const int i = FontLayout::index(font, c);
    // The reference point lies just below the bottom row.
    const std::uint16_t h = static_cast<std::uint16_t>(fw.layout.cell_height[i] - fw.layout.blank_top_rows[i]);
    put_raster_half(run, fw, fw.layout.cell_width[i]);
    put_raster_half(run, fw, h);
    put_raster_half(run, fw, 0);
    put_raster_half(run, fw, h);
    put_raster_word(run, fw, fw.raster.raster_pointer[c]);
    put_raster_word(run, fw, static_cast<std::uint32_t>(fw.layout.tfm_width[i]));
  }
  put_raster_word(run, fw, 0);  // checksum, as in the TFM file
  put_raster_word(run, fw, kMagnification);
  put_raster_word(run, fw, static_cast<std::uint32_t>(fw.layout.design_size[font]));
  put_raster_word(run, fw, fw.raster.write_position / 4 - kWordsBeforePointer);
  put_raster_word(run, fw, kPxlId);

  run.io_code = run.output.write(fw.raster_buffer.data(), fw.raster.write_position);
  if (run.io_code != 0) fail_file(run, "Error occured when writing font ", fw.font_path, "!");
  close_file(run, run.output);
  run.console.sayln("Font ", fw.font_path, " at ", rounded_resolution(run), " dots per inch written");

  fw.raster.clear();
}

}  // namespace kalmosa
