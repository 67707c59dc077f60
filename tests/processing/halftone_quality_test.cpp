// The carried error (-ky) measured on real photographs, as printed: each crop is converted
// with and without -ky at every cell size, typeset by plain TeX and rendered by dvipng at
// 1:1, and the dots are compared with the picture's tone target, the ink each cell should
// carry (W / 400 per cell, W = 100 level_map[g] + level_error[g], plus the white dot of a
// white sample where it lies inside the cell).
//
// Fixtures (tests/fixtures/photographs/make_crops.py): crops of scikit-image's photographs
// "camera" (rows 30-189, columns 300-459: sky, tower, roofs), "astronaut" (rows 0-155,
// columns 92-371: the background on both sides of her head) and "coffee" (rows 120-279,
// columns 264-423: cup, coffee, spoon).
//
// Figures, as bench/halftone_quality.py takes them on the whole photographs: PSNR after a
// Gaussian blur of one cell; the 99th percentile of the error after a two-cell blur in the
// sky; the share of black pixels without a black neighbour; the ink against the target's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "processing/halftone_fixture.hpp"
#include "support/test_support.hpp"
#include "support/tex_render.hpp"

namespace kalmosa {
namespace {

using testing::ScratchDir;

struct Grey {
  int width = 0, rows = 0;
  std::vector<std::uint8_t> samples;
};

Grey read_pgm(const std::string& path) {
  const std::vector<std::uint8_t> bytes = testing::read_file(path);
  Grey g;
  int maxval = 0, consumed = 0;
  const std::string head(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 64));
  if (std::sscanf(head.c_str(), "P5 %d %d %d%n", &g.width, &g.rows, &maxval, &consumed) != 3 || maxval != 255)
    return {};
  g.samples.assign(bytes.begin() + consumed + 1, bytes.end());
  return g;
}

// A picture at printer resolution, row-major.
struct Plane {
  int width = 0, rows = 0;
  std::vector<double> v;
  double& at(int x, int y) { return v[static_cast<std::size_t>(y) * width + x]; }
  double at(int x, int y) const { return v[static_cast<std::size_t>(y) * width + x]; }
};

Plane plane(int width, int rows) { return {width, rows, std::vector<double>(static_cast<std::size_t>(width) * rows)}; }

long round_half_away(double x) { return x >= 0 ? static_cast<long>(std::floor(x + 0.5)) : -static_cast<long>(std::floor(-x + 0.5)); }

// The converter's grey tables for 8-bit samples, no inversion, gradation 70 over 70 %.
Plane tone_target(const Grey& g, int u) {
  const int n = 4 * u * u;
  const int w = g.width - g.width % 2;
  int low = 255, high = 0;
  for (int y = 0; y < g.rows; ++y)
    for (int x = 0; x < w; ++x) low = std::min<int>(low, g.samples[y * g.width + x]), high = std::max<int>(high, g.samples[y * g.width + x]);
  const double stretch = 256.0 / (high - low + 1);
  const double factor = n / 255.0;
  long grey_map[256];
  for (int i = 0; i < 256; ++i) grey_map[i] = i >= low && i <= high ? round_half_away((i - low) * stretch) : i;
  int j = low, k = 0;
  while (k <= 70 && j <= high) k = static_cast<int>(round_half_away(grey_map[j++] * 100.0 / 255));
  const long top = grey_map[j - 1];
  for (int i = low; i <= high; ++i) {
    const long v = grey_map[i];
    if (v <= 0 || v > top) continue;
    const double lnr = std::log(static_cast<double>(v) / top);
    grey_map[i] = round_half_away((0.5 * v) * (std::exp(0.7 * lnr) + std::exp(-0.7 * lnr)));
  }
  Plane t = plane(w * u, g.rows * u);
  for (int y = 0; y < g.rows; ++y) {
    for (int x = 0; x < w; ++x) {
      const long grey = grey_map[g.samples[y * g.width + x]];
      const long wanted = round_half_away((255 - grey) * factor * 100);
      const bool white = round_half_away((255 - grey) * factor) == 0;
      const double ink = wanted / (400.0 * u * u) + (white ? 1.0 / (4 * u * u) : 0);
      for (int dy = 0; dy < u; ++dy)
        for (int dx = 0; dx < u; ++dx) t.at(x * u + dx, y * u + dy) = ink;
    }
  }
  return t;
}

std::vector<double> gaussian(double sigma) {
  const int radius = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> k;
  double sum = 0;
  for (int x = -radius; x <= radius; ++x) sum += k.emplace_back(std::exp(-x * x / (2 * sigma * sigma)));
  for (double& w : k) w /= sum;
  return k;
}

// Separable blur; the result is smaller by the radius on every side.
Plane blur(const Plane& p, double sigma) {
  const std::vector<double> k = gaussian(sigma);
  const int r = static_cast<int>(k.size()) / 2;
  Plane across = plane(p.width - 2 * r, p.rows);
  for (int y = 0; y < p.rows; ++y)
    for (int x = 0; x < across.width; ++x) {
      double s = 0;
      for (std::size_t i = 0; i < k.size(); ++i) s += k[i] * p.at(x + static_cast<int>(i), y);
      across.at(x, y) = s;
    }
  Plane out = plane(across.width, p.rows - 2 * r);
  for (int y = 0; y < out.rows; ++y)
    for (int x = 0; x < out.width; ++x) {
      double s = 0;
      for (std::size_t i = 0; i < k.size(); ++i) s += k[i] * across.at(x, y + static_cast<int>(i));
      out.at(x, y) = s;
    }
  return out;
}

// The rendering ('#' black) on the target's canvas, at the place of its ink in the
// halftoned picture: the converter and dvipng both crop the picture to its ink.
Plane placed(const std::vector<std::string>& rows, const std::vector<std::string>& halftone, const Plane& target) {
  int top = -1, left = std::numeric_limits<int>::max();
  for (int y = 0; y < static_cast<int>(halftone.size()); ++y) {
    const std::size_t first = halftone[y].find('#');
    if (first == std::string::npos) continue;
    if (top < 0) top = y;
    left = std::min(left, static_cast<int>(first));
  }
  const int h = static_cast<int>(rows.size());
  const int w = h == 0 ? 0 : static_cast<int>(rows[0].size());
  if (top < 0 || top + h > target.rows || left + w > target.width) return {};
  Plane canvas = plane(target.width, target.rows);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) canvas.at(left + x, top + y) = rows[y][x] == '#' ? 1 : 0;
  return canvas;
}

struct Sky {
  int r0, r1, c0, c1;  // picture samples
};

struct Figures {
  double psnr = 0, sky = 0, isolated = 0, ink = 0;
};

Figures measure(const Plane& ink, const Plane& target, int u, const std::vector<Sky>& sky) {
  Figures f;
  const int one = static_cast<int>(gaussian(u).size()) / 2;
  const int two = static_cast<int>(gaussian(2 * u).size()) / 2;
  // Inside a margin of three one-cell radii.
  const Plane a = blur(ink, u), b = blur(target, u);
  const int m = 2 * one;
  double sum = 0;
  long count = 0;
  for (int y = m; y < a.rows - m; ++y)
    for (int x = m; x < a.width - m; ++x, ++count) sum += (a.at(x, y) - b.at(x, y)) * (a.at(x, y) - b.at(x, y));
  f.psnr = 10 * std::log10(count / sum);
  if (!sky.empty()) {
    const Plane c = blur(ink, 2 * u), d = blur(target, 2 * u);
    std::vector<double> errors;
    for (const Sky& s : sky)
      for (int y = s.r0 * u - two; y < s.r1 * u - two; ++y)
        for (int x = s.c0 * u - two; x < s.c1 * u - two; ++x) errors.push_back(std::abs(c.at(x, y) - d.at(x, y)) * 255);
    std::sort(errors.begin(), errors.end());
    f.sky = errors[static_cast<std::size_t>(std::max(0.0, std::ceil(0.99 * errors.size()) - 1))];
  }
  long black = 0, alone = 0;
  double printed = 0, wanted = 0;
  for (int y = 0; y < ink.rows; ++y)
    for (int x = 0; x < ink.width; ++x) {
      printed += ink.at(x, y);
      wanted += target.at(x, y);
      if (ink.at(x, y) < 0.5) continue;
      ++black;
      bool neighbour = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if ((dx != 0 || dy != 0) && x + dx >= 0 && y + dy >= 0 && x + dx < ink.width && y + dy < ink.rows)
            neighbour = neighbour || ink.at(x + dx, y + dy) > 0.5;
      alone += !neighbour;
    }
  f.isolated = 100.0 * alone / std::max(1L, black);
  f.ink = 100.0 * (printed - wanted) / wanted;
  return f;
}

// The photograph converted with `options`, typeset and rendered, against its target.
Figures printed(const Grey& photo, const std::string& fixture, int u, const std::vector<std::string>& options,
                const std::vector<Sky>& sky) {
  ScratchDir dir;
  testing::write_file("pic.pgm", testing::read_file(fixture));
  std::vector<std::string> parameters = {"-fpic", "-u" + std::to_string(u)};
  parameters.insert(parameters.end(), options.begin(), options.end());
  parameters.push_back("pic.pgm");
  const testing::Halftoned h = testing::halftone_picture_file(parameters);
  EXPECT_FALSE(h.ended) << h.console;
  const std::vector<std::string> halftone = testing::ascii_rows(h.temp_file, h.picture.row_bytes, h.picture.width);
  const testing::RunResult run = testing::run_in_process(parameters);
  EXPECT_EQ(run.exit_status, 0) << run.output;
  std::string log;
  const std::vector<std::string> rows = testing::ink_box(testing::render_pic(log));
  EXPECT_FALSE(rows.empty()) << log;
  // TeX and dvipng print the halftone dot for dot.
  EXPECT_EQ(rows, testing::ink_box(halftone)) << "-u" << u;
  const Plane target = tone_target(photo, u);
  const Plane ink = placed(rows, halftone, target);
  EXPECT_EQ(ink.width, target.width) << "the rendering is larger than the picture";
  if (ink.width != target.width) return {};
  return measure(ink, target, u, sky);
}

void check_photograph(const char* name, const std::vector<Sky>& sky) {
  for (const char* tool : {"tex", "dvipng", "/usr/bin/python3"})
    if (!testing::have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  const std::string fixture = testing::source_path(std::string("tests/fixtures/photographs/") + name + ".pgm");
  const Grey photo = read_pgm(fixture);
  ASSERT_GT(photo.width, 0) << fixture;
  for (int u = 1; u <= 7; ++u) {
    // The sky is measured where it is bounded.
    const std::vector<Sky> bounded = u == 2 || u == 4 ? sky : std::vector<Sky>{};
    const Figures clustered = printed(photo, fixture, u, {}, bounded);
    const Figures carried = printed(photo, fixture, u, {"-ky"}, bounded);
    char sky_figures[64] = "";
    if (!bounded.empty())
      std::snprintf(sky_figures, sizeof sky_figures, "; sky %.2f, -ky %.2f", clustered.sky, carried.sky);
    std::printf("%s -u%d: %.2f dB, -ky %.2f dB (%+.2f)%s; isolated %.2f %%, -ky %.2f %%; ink %+.3f %%, -ky %+.3f %%\n",
                name, u, clustered.psnr, carried.psnr, carried.psnr - clustered.psnr, sky_figures,
                clustered.isolated, carried.isolated, clustered.ink, carried.ink);
    EXPECT_GE(carried.psnr, clustered.psnr - 0.1) << name << " -u" << u;
    if (u == 2) {
      EXPECT_GE(carried.psnr, 38.0) << name;
      EXPECT_GE(carried.psnr, clustered.psnr + 2.5) << name;
      EXPECT_LE(carried.isolated, clustered.isolated + 2.0) << name << ": still a clustered dot";
      EXPECT_LE(std::abs(carried.ink), 0.2) << name;
      if (!sky.empty()) {
        EXPECT_LE(carried.sky, 2.0) << name << ": no band in the sky";
      }
    }
    if (u == 4 && !sky.empty()) {
      EXPECT_LE(carried.sky, 1.0) << name << ": no band in the sky";
    }
  }
}

TEST(HalftoneQuality, CameraSky) { check_photograph("camera-sky", {{6, 76, 6, 154}}); }

TEST(HalftoneQuality, AstronautBackground) {
  check_photograph("astronaut-background", {{8, 150, 8, 58}, {8, 120, 223, 273}});
}

TEST(HalftoneQuality, CoffeeCup) { check_photograph("coffee-cup", {}); }

}  // namespace
}  // namespace kalmosa
