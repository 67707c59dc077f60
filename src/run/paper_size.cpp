/*
 * Converts between millimetres on paper and pixels, and words the hint given when a picture needs
 * too many fonts. Grey pictures go through the per-sample figures of cell_grid, so gaps and
 * repetitions count as they do in the halftoning. A length of 0 stands for not given or not known,
 * and the steps that follow test for it. fit_to_width is the one function that changes the
 * settings, and the run's flag remembers that it did.
 */
#include "run/paper_size.hpp"

#include <algorithm>
#include <cmath>

#include "run/cell_grid.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"

namespace kalmosa {

double printed_width(const Settings& s, std::int64_t samples, bool grey) {
  return static_cast<double>(samples) * (grey ? cell_grid(s).across_per_sample() : 1.0);
}

double printed_height(const Settings& s, std::int64_t rows, bool grey) {
  return static_cast<double>(rows) * (grey ? cell_grid(s).down_per_sample() : 1.0);
}

double asked_width_mm(const Settings& s) {
  return s.exact_width_mm > 0 ? s.exact_width_mm : s.paper_width_mm;
}

double asked_height_mm(const Settings& s) {
  return s.exact_height_mm > 0 ? s.exact_height_mm : s.paper_height_mm;
}

bool scaled_to_fit(const Settings& s, std::int64_t samples, bool grey) {
  if (s.fit_width_mm <= 0 || s.paper_width_mm != 0 || s.paper_height_mm != 0) return false;
  return printed_width(s, samples, grey) > s.fit_width_mm * s.h_resolution / kMillimetresPerInch;
}

void fit_to_width(RunState& run) {
  // A drawing drawn to fit is scaled to the width too when it was drawn smaller (reduced).
  if (!run.fitted_to_width && !scaled_to_fit(run.settings, picture_pixels(run.picture), run.picture.grey)) return;
  // From here on the width counts as asked for, so scaled_to_fit answers false; fitted_to_width is
  // what lets a later call through, which sets the same width again.
  run.settings.paper_width_mm = run.settings.fit_width_mm;
  run.fitted_to_width = true;
}

DrawnPixels drawn_pixels(const Settings& s, double width_inches, double height_inches, bool grey) {
  // As scaling plans it: a black-and-white pixel one printer pixel, gaps and repetitions
  // counted.
  CellGrid grid = cell_grid(s);
  if (!grey) grid.cell_width = grid.cell_height = 1;
  // Negative, huge and NaN values become 0, which the steps below take as not known.
  const auto pixels = [](double value) { return value > 0 && value < 1e9 ? value : 0.0; };
  DrawnPixels d;
  double width_mm = asked_width_mm(s), height_mm = asked_height_mm(s);
  // Just the width is set here. The height stays 0, so the block below does not put the drawing's
  // own size back, and the rows follow from the proportions.
  if (width_mm == 0 && height_mm == 0 && s.fit_width_mm > 0 && width_inches * kMillimetresPerInch > s.fit_width_mm) {
    width_mm = s.fit_width_mm;
    d.fitted = true;
  }
  if (width_mm == 0 && height_mm == 0) {
    width_mm = width_inches * kMillimetresPerInch;
    height_mm = height_inches * kMillimetresPerInch;
  }
  // One inch at 300 dpi with cells 4 wide and gaps gives 300 / 4.5, about 66.7 samples; the
  // fraction is kept.
  if (width_mm != 0) d.width = pixels(width_mm * s.h_resolution / kMillimetresPerInch / grid.across_per_sample());
  if (height_mm != 0) d.rows = pixels(height_mm * s.v_resolution / kMillimetresPerInch / grid.down_per_sample());
  if (height_inches <= 0 || width_inches <= 0) return d;
  // One side was asked for, so the other follows the drawing: 100 mm across a drawing of 4 x 2
  // inches makes it 50 mm high. Without positive proportions the return above has left the missing
  // side 0.
  if (d.rows == 0) d.rows = pixels(width_mm * (height_inches / width_inches) * s.v_resolution / kMillimetresPerInch /
                                   grid.down_per_sample());
  if (d.width == 0) d.width = pixels(height_mm * (width_inches / height_inches) * s.h_resolution /
                                     kMillimetresPerInch / grid.across_per_sample());
  return d;
}

std::string size_that_fits_hint(const Settings& s, const TooManyFonts& picture, CharCell cell) {
  const double width_mm = static_cast<double>(picture.width) * kMillimetresPerInch / s.h_resolution;
  const double height_mm = static_cast<double>(picture.rows) * kMillimetresPerInch / s.v_resolution;
  // The hint speaks of the height when that alone was given, so the option it names replaces the
  // one in use.
  const bool by_height = s.paper_height_mm != 0 && s.paper_width_mm == 0;
  const double now = by_height ? height_mm : width_mm;
  // -m takes at most 200 mm, -n 280. The scaled picture is taken 2 % larger than the size
  // asked for, for the rounding of the scaling and the halftone cells.
  const double largest = std::min<double>(now, by_height ? 280 : kWidestOnPaperMm);
  // Sizes are tried from the largest down, so the first that fits is the largest candidate; 1 mm
  // remains when none does.
  std::int64_t fits = 1;
  for (std::int64_t mm = static_cast<std::int64_t>(largest); mm > 1; --mm) {
    const double scale = 1.02 * static_cast<double>(mm) / now;
    // From 10 mm up just the multiples of 10 are tried, below that each whole millimetre. A scale
    // of 1 or more would not shrink the picture: at 100 mm now, 100 gives 1.02 and is passed over,
    // 90 gives 0.918.
    if ((mm >= 10 && mm % 10 != 0) || scale >= 1) continue;
    // A part of a cell takes a whole one, as a part of a pixel does.
    const auto scaled = [scale](std::int64_t n) { return static_cast<std::int64_t>(std::ceil(n * scale)); };
    // The scale comes from the whole picture, but the fonts are counted for its ink box alone, as
    // blank margins need no characters.
    if (count_fonts(scaled(picture.ink_width), scaled(picture.ink_rows), cell).font_count <= kMaxFonts) {
      fits = mm;
      break;
    }
  }
  // Rounded for the text alone; the millimetres above use the exact resolutions.
  const long h = std::lround(s.h_resolution);
  const long v = std::lround(s.v_resolution);
  const std::string dpi = h == v ? std::to_string(h) : std::to_string(h) + " x " + std::to_string(v);
  const std::string size = "kalmosa: hint: at " + dpi + " dpi the picture would be " +
                           std::to_string(std::lround(width_mm)) + " x " + std::to_string(std::lround(height_mm)) +
                           " mm";
  const std::string option = std::string("-") + (by_height ? "n" : "m") + std::to_string(fits);
  if (picture.too_wide_to_scale)
    return size + ", and a black-and-white picture wider than " + std::to_string(kRowBufferBytes) +
           " pixels cannot be scaled: make it at most " + std::to_string(kRowBufferBytes) +
           " pixels wide first (netpbm: pamscale -width=" + std::to_string(kRowBufferBytes) +
           " | pamditherbw -threshold | pamtopnm), then convert it with " + option;
  const std::string side = by_height ? "height" : "width";
  // --folder is how the LaTeX package converts, whose document gives the size.
  const std::string in_latex = s.output_folder.empty() ? std::string()
                                                       : " (in LaTeX, " + side + "=" + std::to_string(fits) + "mm)";
  return size + "; give its " + side + " on paper, such as " + option + in_latex;
}

void refuse_too_many_fonts(RunState& run, const TooManyFonts& picture) {
  refuse_with_hint(run, size_that_fits_hint(run.settings, picture, largest_char_cell(run.settings)), kTooManyFonts);
}

}  // namespace kalmosa
