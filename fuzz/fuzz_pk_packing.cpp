// Fuzz target of the character packer: bytes 0 to 3 choose the cell (width 1..480,
// height 1..480, at most 262136 pixels as the character cell allows), byte 4 the blank
// top rows, the rest, repeated, fills the raster. Packing must never read or write
// outside its buffers nor miss the record length it announced (which ends the run).
#include <cstdlib>

#include "fonts/font_work.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "fonts/pk_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  static kalmosa::Console console;
  static kalmosa::Environment environment(std::map<std::string, std::string>{});
  static kalmosa::RunState run(console, environment);
  static kalmosa::FontWork fw;
  console.clear_captured();

  const int width = 1 + ((data[0] << 8) | data[1]) % 480;
  int height = 1 + ((data[2] << 8) | data[3]) % 480;
  if (width * height > 262136) height = 262136 / width;
  const int blank_top = data[4] % height;
  const int rows = height - blank_top;
  const int stride = (width + 31) / 32 * 4;
  const std::uint8_t* fill = data + 5;
  const std::size_t fill_size = size - 5;

  const int code = 'A';
  fw.layout.width(0, code) = static_cast<std::uint16_t>(width);
  fw.layout.height(0, code) = static_cast<std::uint16_t>(height);
  fw.layout.blank_top(0, code) = static_cast<std::uint16_t>(blank_top);
  fw.layout.tfm_width[kalmosa::FontLayout::index(0, code)] = (data[4] & 0x80) != 0 ? 1 << 24 : 1048576;
  fw.raster.raster_offset[code] = 4;
  std::size_t next = 0;
  for (int y = 0; y < rows; ++y) {
    std::uint8_t* row = fw.raster_buffer.data() + 4 + static_cast<std::size_t>(y) * stride;
    for (int b = 0; b < stride; ++b) row[b] = fill[next++ % fill_size];
    // The bits after the last pixel are zero in the raster_buffer.
    for (int x = width; x < stride * 8; ++x) row[x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
  }

  fw.pk = kalmosa::PkOutput{};
  try {
    kalmosa::pack_character(run, fw, 0, code);
  } catch (const kalmosa::ProgramEnd&) {
    std::abort();
  }
  return 0;
}
