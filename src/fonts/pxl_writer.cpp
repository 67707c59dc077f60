// The PXL file of a font: its name and directory, the id word put before the rasters are
// gathered, and, once the font is complete, the directory of 128 entries, the postamble
// and the one write of the whole buffer. The RasterBuffer is the file's image.
#include "fonts/pxl_writer.hpp"

#include "driver/conversion.hpp"
#include "driver/messages.hpp"
#include "driver/notices.hpp"
#include "fonts/fonts.hpp"
#include "fonts/pk_writer.hpp"

namespace kalmosa {

namespace {

constexpr std::uint32_t kPxlId = 1001;
constexpr std::uint32_t kMagnification = 1000;
// The directory's 512 words and the three postamble words put before the pointer.
constexpr std::uint32_t kWordsBeforePointer = 128 * 4 + 3;

// Room for n more bytes at the write position. A full font's rasters leave less than
// the directory and postamble need in the fixed buffer; the file must still be whole.
std::uint8_t* raster_room(Conversion& run, std::size_t n) {
  std::vector<std::uint8_t>& buffer = run.raster_buffer;
  const std::size_t at = run.raster.write_position;
  if (at + n > buffer.size()) buffer.resize(at + n + 4096);
  run.raster.write_position = static_cast<std::uint32_t>(at + n);
  return buffer.data() + at;
}

}  // namespace

std::string int_to_text(std::int64_t value) { return std::to_string(value); }

void put_raster_half(Conversion& run, std::uint32_t value) {
  std::uint8_t* out = raster_room(run, 2);
  out[0] = static_cast<std::uint8_t>(value >> 8);
  out[1] = static_cast<std::uint8_t>(value);
}

void put_raster_word(Conversion& run, std::uint32_t value) {
  put_raster_half(run, value >> 16);
  put_raster_half(run, value);
}

bool open_pxl_file(Conversion& run, int font) {
  const std::string stem = font_file_stem(run, font);
  run.font_path = font_file_directory(run) + stem + ".pxl";
  run.io_code = run.output.create(run.font_path);
  // Only a missing folder falls back to the current one; a denied place stays an error.
  if (run.io_code == 3) {
    run.font_path = stem + ".pxl";
    run.io_code = run.output.create(run.font_path);
    if (run.io_code == 0 && !run.env.value("DIRPXL").empty())
      warn_folder_fallback(run, "DIRPXL", font_file_directory(run), 3);
  }
  if (run.io_code != 0) return false;
  run.raster.write_position = 0;
  put_raster_word(run, kPxlId);
  return true;
}

void finish_pxl_file(Conversion& run, int font) {
  for (int c = 0; c < 128; ++c) {
    const int i = FontLayout::index(font, c);
    // The reference point lies just below the bottom row.
    const std::uint16_t h = static_cast<std::uint16_t>(run.layout.cell_height[i] - run.layout.blank_top_rows[i]);
    put_raster_half(run, run.layout.cell_width[i]);
    put_raster_half(run, h);
    put_raster_half(run, 0);
    put_raster_half(run, h);
    put_raster_word(run, run.raster.raster_pointer[c]);
    put_raster_word(run, static_cast<std::uint32_t>(run.layout.tfm_width[i]));
  }
  put_raster_word(run, 0);  // checksum, as in the TFM file
  put_raster_word(run, kMagnification);
  put_raster_word(run, static_cast<std::uint32_t>(run.layout.design_size[font]));
  put_raster_word(run, run.raster.write_position / 4 - kWordsBeforePointer);
  put_raster_word(run, kPxlId);

  run.io_code = run.output.write(run.raster_buffer.data(), run.raster.write_position);
  if (run.io_code != 0) fail_file(run, "Error occured when writing font ", run.font_path, "!");
  close_file(run, run.output);
  run.console.sayln("Font ", run.font_path, " at ", rounded_resolution(run), " dots per inch written");

  run.raster.clear();
}

}  // namespace kalmosa
