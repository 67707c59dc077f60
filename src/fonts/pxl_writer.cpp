// PXL files (not built yet).
#include "fonts/pxl_writer.hpp"

#include "driver/conversion.hpp"
#include "fonts/fonts.hpp"

namespace kalmosa {

std::string int_to_text(std::int64_t value) { return std::to_string(value); }

bool open_pxl_file(Conversion& run, int) {
  run.io_code = 5;
  return false;
}

void finish_pxl_file(Conversion&, int) {}
void put_raster_half(Conversion&, std::uint32_t) {}
void put_raster_word(Conversion&, std::uint32_t) {}

}  // namespace kalmosa
