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
// The TFM widths and heights are counted with these two: scaled points per inch a little
// above 72.27 * 65536, and fix_words per design size one below 2^24. Fonts of earlier
// conversions carry the values they give, so they stay.
inline constexpr double kTfmScaledPointsPerInch = 4736286.7227;
inline constexpr double kTfmFixPerDesignSize = 16777215;
// TeX's largest dimension, \maxdimen, in scaled points: no box is taller or wider.
inline constexpr double kLargestTexDimension = 1073741823;
// The escapements dx and dy of a long PK character record: pixels times 2^16.
inline constexpr std::uint32_t kPkPixelUnit = 65536;

// Size in points, as a fix_word, of `pixels` at `resolution` dots per inch.
inline double points_fix(double pixels, double resolution) {
  return pixels / resolution * kPointsPerInch * kScaledPointsPerPoint * kFixSixteenth;
}

// Dots per inch as scaled points per pixel, the hppp and vppp of a PK preamble (unrounded).
inline double scaled_points_per_pixel(double dpi) { return dpi * kScaledPointsPerPoint / kPointsPerInch; }

}  // namespace kalmosa
