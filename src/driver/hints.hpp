// Hints after refusals: one more line, after the refusal's own, that tells a user of
// today's tools what to do.
#pragma once

#include <string>

#include "driver/messages.hpp"

namespace kalmosa {

// After the old readers' refusals of what today's tools write by default.
inline constexpr const char* kSaveAsPngHint = "kalmosa: hint: save the picture as PNG to convert it";

// refuse() with `hint` as a diagnostic line after the refusal.
template <typename... Pieces>
[[noreturn]] void refuse_with_hint(Conversion& run, const std::string& hint, const Pieces&... pieces) {
  try {
    refuse(run, pieces...);
  } catch (const ProgramEnd&) {
    run.console.diagln(hint);
    throw;
  }
}

// "Width not correct!" for a headerless raster; a picture whose extension no reader knows
// in any letter case, given without -l, gets a hint with the formats that are read.
[[noreturn]] void refuse_width_not_correct(Conversion& run);

}  // namespace kalmosa
