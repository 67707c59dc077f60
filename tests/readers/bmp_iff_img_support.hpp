// Shared by the tests of the BMP, IFF and IMG readers, on top of the picture fixtures of
// all reader tests: pictures as RGB pixels (written for the encoders, read back from the
// netpbm decoders), the packing of the rows a work file should hold, and the settings
// that options such as -iy and -en give a reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "run/run.hpp"
#include "driver/formats.hpp"
#include "readers/grey_rows.hpp"
#include "support/picture_fixtures.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // top row first
  const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

inline bool same_colour(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A picture of `colours` distinct colours (2 gives black and white) in a pattern that
// differs from row to row and column to column, written as PPM for the encoders.
inline void write_palette_picture(const std::string& path, int width, int height, int colours) {
  const std::vector<Rgb> palette = colours == 2 ? std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}} : colour_palette(colours);
  write_ppm(path, width, height, palette, [](int x, int y) { return x * 7 + y * 3 + x * y; });
}

// Runs a decoder pipeline that writes PNM to its standard output and reads the picture.
inline RgbPicture decode_to_rgb(const std::string& pipeline) {
  RunResult r = run_command({"sh", "-c", pipeline + " 2>/dev/null | ppmtoppm > decoded.ppm"});
  EXPECT_EQ(r.exit_status, 0) << pipeline << ": " << r.output;
  const std::vector<std::uint8_t> bytes = read_file("decoded.ppm");
  std::istringstream in(std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 64))));
  std::string magic;
  int maxval = 0;
  RgbPicture p;
  in >> magic >> p.width >> p.height >> maxval;
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(maxval, 255);
  const std::size_t count = static_cast<std::size_t>(p.width) * p.height;
  for (std::size_t i = static_cast<std::size_t>(in.tellg()) + 1; i + 2 < bytes.size() && p.pixels.size() < count; i += 3)
    p.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
  EXPECT_EQ(p.pixels.size(), count) << pipeline;
  return p;
}

// Packs a sample of `bits` per pixel, from the top bit of each row on, into rows of
// (width * bits + 7) / 8 bytes; the bits beyond the last pixel are `pad_bit`.
inline std::vector<std::uint8_t> pack_rows(const RgbPicture& p, int bits,
                                           const std::function<unsigned(const Rgb&)>& sample, bool pad_bit = false) {
  const std::size_t row_bytes = (static_cast<std::size_t>(p.width) * bits + 7) / 8;
  std::vector<std::uint8_t> out;
  for (int y = 0; y < p.height; ++y) {
    std::vector<std::uint8_t> row(row_bytes, 0);
    std::size_t bit = 0;
    auto put = [&](bool on) {
      if (on) row[bit >> 3] = static_cast<std::uint8_t>(row[bit >> 3] | (0x80 >> (bit & 7)));
      ++bit;
    };
    for (int x = 0; x < p.width; ++x) {
      const unsigned v = sample(p.at(x, y));
      for (int k = bits - 1; k >= 0; --k) put(((v >> k) & 1) != 0);
    }
    while (bit < row_bytes * 8) put(pad_bit);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

inline double grey_of(const Rgb& c) { return grey_of_colour(c.r, c.g, c.b); }

// The first byte where two rasters differ, for a readable failure.
inline std::string first_difference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want) {
  if (got.size() != want.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
  return "";
}

// What -iy makes of a run: the picture read inverted, white pixels 0.
inline void invert_option(RunState& run) {
  run.settings.invert_pixels = true;
  run.picture.invert = true;
  run.picture.white_bit = 0;
  run.picture.white_byte = 0x00;
}

// What -en makes of a run: no stretching.
inline void no_stretch_option(RunState& run) { run.settings.stretch_ega = false; }

}  // namespace kalmosa::testing
