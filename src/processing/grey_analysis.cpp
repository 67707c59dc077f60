// Grey analysis: reading grey rows, the scan of the used range with its refusals and the
// -b suggestion, the grey, level and screen tables, and the smoothing tables.
#include "processing/grey_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "run/stops.hpp"
#include "run/raster_rows.hpp"

namespace kalmosa {

namespace {

int round_int(double value) { return static_cast<int>(std::round(value)); }

int sample_grey_max(const RunState& run) { return (1 << run.picture.bits_per_sample) - 1; }

// How far below pure white, in parts of the grey scale, a colour picture's white may lie.
constexpr int kWhiteShortfall = 64;

void apply_gradation(const Settings& settings, GreyTables& t) {
  const int z = settings.gradation_area;
  int j = t.sample_min;
  int k = 0;
  while (k <= z && j <= t.sample_max) {
    k = round_int(t.grey_map[j] * 100.0 / t.grey_max);
    ++j;
  }
  const int top = t.grey_map[j - 1];  // G: values up to it are bent, G itself stays
  const double tt = settings.gradation / 100.0;
  for (int i = t.sample_min; i <= t.sample_max; ++i) {
    const int v = t.grey_map[i];
    if (v <= 0 || v > top) continue;
    const double lnr = std::log(static_cast<double>(v) / top);
    t.grey_map[i] =
        static_cast<std::uint8_t>(round_int((0.5 * v) * (std::exp(tt * lnr) + std::exp(-tt * lnr))));
  }
}

// With more halftone levels than sample values every sample gets its own level, spread
// evenly; the samples are scaled to 0..N before they are looked up.
void remap_few_greys(GreyTables& t, int n, bool invert) {
  for (int j = t.grey_max; j >= 0; --j) {
    const int s = invert ? t.grey_max - j : j;
    const int lv = t.level_map[t.grey_map[s]];
    for (int k = n - lv; k >= j; --k) t.level_map[k] = static_cast<std::uint8_t>(n - k);
  }
  for (int k = 0; k <= n; ++k)
    t.grey_map[k] = static_cast<std::uint8_t>(invert ? t.level_map[k] : n - t.level_map[k]);
  t.grey_max = n;
  t.remapped = true;
}

}  // namespace

void read_grey_row(RunState& run, GreyRow& row_samples, int sample_count) {
  read_raster_row(run);
  take_row_samples(run, row_samples.data(), sample_count);
  if (run.picture.cut_records) next_record_length(run);
}

void scan_grey_range(RunState& run, GreyTables& t, int level_count, int sample_count) {
  run.console.sayln("Analysing and optimizing the picture");
  t.sample_min = 255;
  t.sample_max = 0;
  if (run.picture.rows <= 0 || sample_count <= 0) {
    before_message(run);
    run.console.diagln("kalmosa: No pixels (0 rows or less than 2 columns) in bitmap!");
    refuse(run, "It makes no sence to generate a picture!");
  }
  start_raster_rows(run);
  GreyRow samples;
  // White, which -wy prints as a light grey: the lightest sample, which the grey range is
  // stretched to (the darkest of an inverted picture), when it is pure white or a colour
  // picture's white, whose grey by the colour formula lies a little below (252). The
  // transparent pixels stay paper anyway.
  const bool invert = run.picture.invert;
  const bool has_paper = !run.paper.empty() && run.paper.width == run.picture.width && run.paper.rows == run.picture.rows;
  std::vector<std::uint8_t> paper(has_paper ? static_cast<std::size_t>(sample_count) : 0);
  std::int64_t whites = 0;  // of the lightest sample so far
  for (std::int32_t row = 0; row < run.picture.rows; ++row) {
    read_grey_row(run, samples, sample_count);
    // A picture read in place whose rows run past the end of its file: the rows that are
    // not there would be halftoned from zeros.
    if (run.samples.row_length == 0)
      refuse(run, "kalmosa: File too short: bitmap ends after ", row, " of ", run.picture.rows, " rows!");
    // Plain loops, which the compiler runs on whole vectors.
    std::uint8_t low = 255;
    std::uint8_t high = 0;
    const std::uint8_t* g = samples.data();
    for (int i = 0; i < sample_count; ++i) {
      low = std::min(low, g[i]);
      high = std::max(high, g[i]);
    }
    const std::uint8_t lightest_before = invert ? t.sample_min : t.sample_max;
    t.sample_min = std::min(t.sample_min, low);
    t.sample_max = std::max(t.sample_max, high);
    const std::uint8_t white = invert ? t.sample_min : t.sample_max;
    if ((invert ? low : high) != white) continue;  // the row's lightest is darker
    if (white != lightest_before) whites = 0;       // a lighter white than the rows before
    int row_whites = 0;
    for (int i = 0; i < sample_count; ++i) row_whites += g[i] == white;
    if (has_paper && run.paper.row_flags(row, sample_count, paper.data()))
      for (int i = 0; i < sample_count; ++i) row_whites -= g[i] == white && paper[i] != 0;
    whites += row_whites;
  }
  if (t.sample_min == t.sample_max) {
    before_message(run);
    run.console.diagln("Only one color (value ", t.sample_min, ") used by bitmap!");
    refuse(run, "It makes no sence to generate a picture!");
  }
  if (run.settings.reduce_colours == 0) {
    const int scale = sample_grey_max(run) + 1;
    const int unused = (scale - t.sample_max + t.sample_min) * level_count;
    const int suggestion = (2 * unused + scale) / (2 * scale);  // rounded, halves up
    if (suggestion > 0) run.console.sayln("Best result may be with parameter -b", suggestion, " !?");
  }
  // After the lines of the analysis that found it.
  const std::int64_t samples_in_all = std::int64_t{run.picture.rows} * sample_count;
  const int grey_max = sample_grey_max(run);
  const int lightest = invert ? grey_max - t.sample_min : t.sample_max;
  const bool white_enough = lightest >= grey_max - grey_max / kWhiteShortfall;
  if (run.settings.white_light_grey && white_enough && whites * 3 > samples_in_all)
    run.console.diagln("kalmosa: hint: ", whites * 100 / samples_in_all,
                       "% of the picture is pure white, which -wy prints as a light grey; -wn leaves it paper");
}

void build_grey_tables(RunState& run, GreyTables& t, int level_count) {
  PictureInfo& picture = run.picture;
  const int n = level_count;
  const bool invert = picture.invert;
  t.grey_max = sample_grey_max(run);
  t.stretch_factor = (t.grey_max + 1.0) / (t.sample_max - t.sample_min + 1);
  t.level_factor = static_cast<double>(n) / t.grey_max;
  t.level_map = {};
  t.level_error = {};
  t.remapped = false;

  for (int i = 0; i < 256; ++i) t.grey_map[i] = static_cast<std::uint8_t>(invert ? 255 - i : i);
  for (int i = t.sample_min; i <= t.sample_max; ++i) {
    const int from_black = invert ? t.sample_max - i : i - t.sample_min;
    t.grey_map[i] = static_cast<std::uint8_t>(round_int(from_black * t.stretch_factor));
  }
  if (invert) {
    picture.white_byte = 0xFF;
    picture.white_bit = 1;
  }

  for (int g = 0; g <= t.grey_max; ++g)
    t.level_map[g] = static_cast<std::uint8_t>(round_int((t.grey_max - g) * t.level_factor));

  if (run.settings.gradation > 0) apply_gradation(run.settings, t);

  for (int g = 0; g <= t.grey_max; ++g)
    t.level_error[g] = static_cast<std::int16_t>(round_int((t.grey_max - g) * t.level_factor * 100) -
                                                 100 * t.level_map[g]);

  if (n - 1 > t.grey_max) remap_few_greys(t, n, invert);

  picture.invert = false;

  t.screen_grey = {};
  const double step = (n + 1) / 16.0;
  for (int j = 0; j <= n; ++j) t.screen_grey[j] = static_cast<std::uint8_t>(std::trunc((n - j) / step));
}

void build_smoothing_tables(RunState&, GreyTables& t) {
  for (int d = -255; d <= 255; ++d) {
    int half = t.remapped ? d / 2 : round_int(d / 2.0 * t.stretch_factor);
    // A narrow grey range stretches the difference beyond the table it indexes.
    half = std::clamp(half, -255, 255);
    t.half_diff[d + 255] = static_cast<std::int16_t>(half);
  }
  for (int e = -255; e <= 255; ++e) {
    const int step = t.remapped ? e / 2
                                : static_cast<int>(std::trunc(t.level_error[std::abs(e)] / 100.0 +
                                                              e / 2.0 * t.level_factor));
    t.correction[e + 255] = static_cast<std::int16_t>(step);
  }
  for (int s = 0; s < 256; ++s)
    t.scaled_sample[s] = static_cast<std::int16_t>(std::clamp(round_int(s * t.level_factor), 0, 255));
}

}  // namespace kalmosa
