// The numbers of TeX's font files: the fix_word of TFM, PK and PXL files (a signed 32-bit
// number with 20 fraction bits) and the units it is counted in.
#pragma once

#include <cstdint>

namespace kalmosa {

using FixWord = std::int32_t;

inline constexpr FixWord kFixUnity = 1 << 20;            // 1.0
inline constexpr double kPointsPerInch = 72.27;          // TeX's printer's points
inline constexpr double kScaledPointsPerPoint = 65536;   // sp, TeX's smallest unit
// Design sizes are held in sixteenths of a point less than 2048 pt: 2^24 - 1 of them.
inline constexpr double kFixSixteenth = 16;

// Size in points, as a fix_word, of `pixels` at `resolution` dots per inch.
inline double points_fix(double pixels, double resolution) {
  return pixels / resolution * kPointsPerInch * kScaledPointsPerPoint * kFixSixteenth;
}

// Dots per inch as scaled points per pixel, the hppp and vppp of a PK preamble (unrounded).
inline double scaled_points_per_pixel(double dpi) { return dpi * kScaledPointsPerPoint / kPointsPerInch; }

}  // namespace kalmosa
