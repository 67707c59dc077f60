// PK files (not built yet).
#include "fonts/pk_writer.hpp"

#include "driver/conversion.hpp"

namespace kalmosa {

void open_pk_file(Conversion&, int) {}
void pack_character(Conversion&, int, int) {}
void finish_pk_file(Conversion& run, int) {
  run.raster.clear();
  run.raster.write_position = 4;
}

}  // namespace kalmosa
