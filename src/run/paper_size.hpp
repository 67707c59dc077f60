// A picture's size on paper before it is halftoned and divided: what --fit-width needs to
// know whether to scale it, and the way out of "more than 26 fonts necessary", which the
// refusal gives wherever it is made (from the header, while decoding, in the division).
#pragma once

#include <cstdint>
#include <string>

#include "run/picture_limits.hpp"
#include "run/settings.hpp"

namespace kalmosa {

struct RunState;

// Printer pixels across a picture `samples` wide, as scaling plans it: a grey sample
// becomes a halftone cell (half a pixel more with -s, twice with -r), a black-and-white
// pixel one printer pixel.
double printed_width(const Settings& s, std::int64_t samples, bool grey);
double printed_height(const Settings& s, std::int64_t rows, bool grey);

// The width and the height on paper asked for, in millimetres: --width and --height to a
// fraction, else -m and -n (or --fit-width once it applies); 0 when not given.
double asked_width_mm(const Settings& s);
double asked_height_mm(const Settings& s);

// Whether --fit-width scales the picture down: no -m or -n given, and at its own size the
// picture would be wider than the width given.
bool scaled_to_fit(const Settings& s, std::int64_t samples, bool grey);
// When --fit-width scales the picture of the run down, its width on paper becomes that of
// --fit-width, as if -m had given it.
void fit_to_width(RunState& run);

// The pixels a drawing of `width_inches` × `height_inches` spans, exactly, when it prints at
// the size asked without being scaled: -m and -n as scaling takes them (one of them keeps
// the drawing's proportions), else --fit-width when the drawing is wider, else its own
// size; black-and-white pixels are printer pixels, grey ones halftone samples.
struct DrawnPixels {
  double width = 0;
  double rows = 0;
  bool fitted = false;  // --fit-width made it smaller
};
DrawnPixels drawn_pixels(const Settings& s, double width_inches, double height_inches, bool grey);

// What the refusal knows of the picture, in printer pixels.
struct TooManyFonts {
  std::int64_t width = 0;  // the whole picture, as it would be printed
  std::int64_t rows = 0;
  std::int64_t ink_width = 0;  // its ink box, as far as it is known (else the whole picture)
  std::int64_t ink_rows = 0;
  // A black-and-white picture whose rows are longer than scaling takes (3000 pixels):
  // -m cannot shrink it, it must be made smaller first.
  bool too_wide_to_scale = false;
};

// The line after the refusal: the picture's size on paper and an -m (an -n when only -n
// was given) with which it fits in 26 fonts, a multiple of 10 mm where one does.
std::string size_that_fits_hint(const Settings& s, const TooManyFonts& picture, CharCell cell);

// "more than 26 fonts necessary, try a smaller bitmap" and the hint; ends the run.
[[noreturn]] void refuse_too_many_fonts(RunState& run, const TooManyFonts& picture);

}  // namespace kalmosa
