// Halftoning of grey pictures (not built yet).
#include "driver/messages.hpp"
#include "processing/processing.hpp"

namespace kalmosa {

void halftone_picture(Conversion& run) {
  run.console.sayln("Halftone picture required");
  refuse(run, "Halftoning is not supported yet");
}

}  // namespace kalmosa
