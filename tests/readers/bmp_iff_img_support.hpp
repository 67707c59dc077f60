// Shared by the tests of the BMP, IFF and IMG readers: a reader run in-process on a
// picture file, the work file it leaves, pictures as RGB pixels (written for the
// encoders, read back from the independent decoders) and the packing of expected rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "driver/messages.hpp"
#include "readers/readers.hpp"
#include "readers/work_file.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {

struct ReaderOutcome {
  int status = 0;              // 0 when the reader returned, else the exit status of its stop
  std::string console;         // what the reader wrote
  PictureInfo picture;
  std::vector<std::uint8_t> raster;  // the raster source the reader left open
  std::string raster_name;
  bool pcxtemp_made = false;
  bool giftemp_made = false;
  int aspect_x = 0;
  int aspect_y = 0;
};

// Parses the options and the file name as the command line would, opens the file as the
// input and runs the reader on it.
inline ReaderOutcome run_reader(Reader reader, const std::string& file, std::vector<std::string> options = {}) {
  Console console;
  Environment env(std::map<std::string, std::string>{});
  Conversion run(console, env);
  ReaderOutcome out;
  options.push_back(file);
  try {
    parse_command_line(run, options);
    console.clear_captured();
    // What the driver gives the picture description before the reader runs.
    run.picture.bits_per_sample = run.settings.bits_per_sample;
    run.picture.grey = run.settings.grey_pixels;
    run.picture.line_length = run.settings.mapline_length;
    run.io_code = run.input.open_read(file);
    if (run.io_code != 0) ADD_FAILURE() << "cannot open " << file;
    reader(run);
  } catch (const ProgramEnd& end) {
    out.status = end.exit_status;
  }
  out.console = console.captured();
  out.picture = run.picture;
  out.raster_name = run.input.path();
  if (out.status == 0) out.raster = read_file(out.raster_name);
  out.pcxtemp_made = run.pcxtemp_made;
  out.giftemp_made = run.giftemp_made;
  out.aspect_x = run.aspect_x;
  out.aspect_y = run.aspect_y;
  return out;
}

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // top row first
  const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A picture of `colours` distinct colours (2 gives black and white) in a pattern that
// differs from row to row and column to column.
inline Picture test_picture(int width, int height, int colours) {
  std::vector<Rgb> palette;
  if (colours == 2) {
    palette = {{0, 0, 0}, {255, 255, 255}};
  } else {
    for (int i = 0; i < colours; ++i)
      palette.push_back({static_cast<std::uint8_t>(i * 37 % 256), static_cast<std::uint8_t>(255 - i),
                         static_cast<std::uint8_t>(i * 101 % 256)});
  }
  Picture p{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.pixels.push_back(palette[(x * 7 + y * 3 + x * y) % colours]);
  return p;
}

inline void write_ppm(const std::string& path, const Picture& p) {
  std::string text = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  for (const Rgb& c : p.pixels) bytes.insert(bytes.end(), {c.r, c.g, c.b});
  write_file(path, bytes);
}

// Reads a binary PPM as written by ppmtoppm (maxval 255).
inline Picture read_ppm(const std::string& path) {
  std::vector<std::uint8_t> bytes = read_file(path);
  std::string head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 64)));
  std::istringstream in(head);
  std::string magic;
  int maxval = 0;
  Picture p;
  in >> magic >> p.width >> p.height >> maxval;
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(maxval, 255);
  std::size_t offset = static_cast<std::size_t>(in.tellg()) + 1;
  for (std::size_t i = offset; i + 2 < bytes.size() && p.pixels.size() < static_cast<std::size_t>(p.width) * p.height; i += 3)
    p.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
  EXPECT_EQ(p.pixels.size(), static_cast<std::size_t>(p.width) * p.height) << path;
  return p;
}

// Runs a decoder command line (a shell pipeline writing PNM to its standard output) and
// reads its picture as PPM.
inline Picture decode(const std::string& pipeline) {
  RunResult r = run_command({"sh", "-c", pipeline + " 2>/dev/null | ppmtoppm > decoded.ppm"});
  EXPECT_EQ(r.exit_status, 0) << pipeline << ": " << r.output;
  return read_ppm("decoded.ppm");
}

// Packs a sample of `bits` per pixel, from the top bit of each row on, into rows of
// (width * bits + 7) / 8 bytes; `pad` fills the bits beyond the last pixel.
inline std::vector<std::uint8_t> pack_rows(const Picture& p, int bits, const std::function<unsigned(const Rgb&)>& sample,
                                           const std::function<bool(int bit)>& pad = [](int) { return false; }) {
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
      unsigned v = sample(p.at(x, y));
      for (int k = bits - 1; k >= 0; --k) put(((v >> k) & 1) != 0);
    }
    for (int k = 0; bit < row_bytes * 8; ++k) put(pad(k));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

inline double grey_of(const Rgb& c) { return grey_of_colour(c.r, c.g, c.b); }

// The first bytes where two rasters differ, for a readable failure.
inline std::string first_difference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want) {
  if (got.size() != want.size())
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  for (std::size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i])
      return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " instead of " + std::to_string(want[i]);
  return "";
}

}  // namespace kalmosa::testing
