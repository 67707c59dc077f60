// PXL files (not built yet).
#include "driver/conversion.hpp"
#include "fonts/fonts.hpp"

namespace kalmosa {

bool open_pxl_file(Conversion& run, int) {
  run.io_code = 5;
  return false;
}

void finish_pxl_file(Conversion& run, int) {
  run.raster.clear();
  run.raster.write_position = 4;
}

}  // namespace kalmosa
