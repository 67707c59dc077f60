// The pictures of the reader tests that compare a decoder with the pure bitmap of its
// samples: the sources the encoders start from, the raster each kind of picture should
// give, and the comparison of the fonts of both conversions.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "readers/bmp_iff_img_support.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing::encoded {

namespace fs = std::filesystem;

constexpr int kW = 53;  // not a whole byte of pixels, so black-and-white rows have pad bits
constexpr int kH = 37;

inline int grey_at(int x, int y) { return (x * 5 + y * 7 + (x * y) % 13 * 3) % 256; }
inline Rgb colour_at(int x, int y) {
  return {static_cast<std::uint8_t>((x * 9 + y) % 256), static_cast<std::uint8_t>((y * 13 + x * x) % 256),
          static_cast<std::uint8_t>((x * y * 3 + 40) % 256)};
}
// Nowhere 0: a transparent pixel is paper, which no pure bitmap can say (the paper test
// has its own pictures).
inline int alpha_at(int x, int y) { return x < 4 ? 1 : x > 48 ? 255 : std::max(1, (x * 23 + y * 11) % 256); }
inline bool black_at(int x, int y) {
  int dx = x - 26, dy = y - 18;
  return (dx * dx + dy * dy) < 15 * 15 ? (x + y) % 3 != 0 : y % 5 == 0;
}
// Sixteen colours, for the palette encoders.
inline Rgb palette_at(int x, int y) { return colour_palette(16)[static_cast<std::size_t>(x / 3 + y / 2) % 16]; }

// The grey of a colour as the 256-colour readers take it.
inline std::uint8_t formula(double r, double g, double b) {
  return static_cast<std::uint8_t>(std::round(((r * 0.287) + (g * 0.589)) + (b * 0.114)));
}
inline std::uint8_t over_white_ref(int c, int a) {
  return static_cast<std::uint8_t>(std::round((c * a + 255.0 * (255 - a)) / 255.0));
}

inline void write_pnm(const std::string& path, const std::string& magic, int maxval, int width, int height,
               const std::function<void(std::ofstream&, int, int)>& pixel) {
  std::ofstream out(path, std::ios::binary);
  out << magic << "\n" << width << " " << height << "\n";
  if (maxval > 1) out << maxval << "\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixel(out, x, y);
}

inline void write_sources() {
  auto put = [](std::ofstream& out, int v) { out.put(static_cast<char>(v)); };
  write_pnm("g.pgm", "P5", 255, kW, kH, [&](std::ofstream& o, int x, int y) { put(o, grey_at(x, y)); });
  write_pnm("g16.pgm", "P5", 65535, kW, kH, [&](std::ofstream& o, int x, int y) {
    put(o, grey_at(x, y));
    put(o, 0xC0);  // a low byte that rounding would carry into the high one
  });
  write_pnm("c16.ppm", "P6", 65535, kW, kH, [&](std::ofstream& o, int x, int y) {
    Rgb c = colour_at(x, y);
    for (int v : {c.r, c.g, c.b}) put(o, v), put(o, 0x9F);
  });
  write_pnm("a.pgm", "P5", 255, kW, kH, [&](std::ofstream& o, int x, int y) { put(o, alpha_at(x, y)); });
  write_pnm("c.ppm", "P6", 255, kW, kH, [&](std::ofstream& o, int x, int y) {
    Rgb c = colour_at(x, y);
    put(o, c.r), put(o, c.g), put(o, c.b);
  });
  write_pnm("p.ppm", "P6", 255, kW, kH, [&](std::ofstream& o, int x, int y) {
    Rgb c = palette_at(x, y);
    put(o, c.r), put(o, c.g), put(o, c.b);
  });
  std::ofstream pbm("b.pbm", std::ios::binary);
  pbm << "P4\n" << kW << " " << kH << "\n";
  for (int y = 0; y < kH; ++y)
    for (int byte = 0; byte < (kW + 7) / 8; ++byte) {
      int bits = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (byte * 8 + bit < kW && black_at(byte * 8 + bit, y)) bits |= 0x80 >> bit;
      pbm.put(static_cast<char>(bits));
    }
}

enum class Expect { grey, grey_keyed, colour, colour_alpha, grey_alpha, palette, bits, decoded_grey, decoded_colour };

struct Case {
  const char* file;
  std::string encoder;  // shell command that writes `file` from the sources
  Expect expect;
  const char* oracle = nullptr;  // for the decoded kinds: a decoder writing PNM to its output
  std::vector<std::string> options = {};  // for both conversions
};

// The pure bitmap the case should match: one byte per pixel, or rows of bits (1 white).
inline std::vector<std::uint8_t> reference_raster(const Case& c, int& line_length) {
  std::vector<std::uint8_t> out;
  line_length = kW;
  if (c.expect == Expect::bits) {
    line_length = (kW + 7) / 8;
    for (int y = 0; y < kH; ++y)
      for (int byte = 0; byte < line_length; ++byte) {
        int bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
          int x = byte * 8 + bit;
          if (x >= kW || !black_at(x, y)) bits |= 0x80 >> bit;
        }
        out.push_back(static_cast<std::uint8_t>(bits));
      }
    return out;
  }
  RgbPicture decoded;
  if (c.oracle != nullptr) decoded = decode_to_rgb(std::string(c.oracle) + " " + c.file);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      Rgb k = colour_at(x, y);
      int a = alpha_at(x, y);
      switch (c.expect) {
        case Expect::grey: out.push_back(static_cast<std::uint8_t>(grey_at(x, y))); break;
        case Expect::grey_keyed: out.push_back(static_cast<std::uint8_t>(grey_at(x, y) == 0 ? 255 : grey_at(x, y))); break;
        case Expect::colour: out.push_back(formula(k.r, k.g, k.b)); break;
        case Expect::colour_alpha:
          out.push_back(formula(over_white_ref(k.r, a), over_white_ref(k.g, a), over_white_ref(k.b, a)));
          break;
        case Expect::grey_alpha: out.push_back(over_white_ref(grey_at(x, y), a)); break;
        case Expect::palette: {
          Rgb p = palette_at(x, y);
          out.push_back(formula(p.r, p.g, p.b));
          break;
        }
        case Expect::decoded_grey: out.push_back(decoded.at(x, y).r); break;
        case Expect::decoded_colour: {
          const Rgb& d = decoded.at(x, y);
          out.push_back(formula(d.r, d.g, d.b));
          break;
        }
        case Expect::bits: break;
      }
    }
  return out;
}

// Runs the program in a folder of its own; the picture lies one folder up.
inline RunResult convert_in(const std::string& folder, const std::string& picture, std::vector<std::string> options) {
  const fs::path home = fs::current_path();
  fs::create_directory(folder);
  fs::current_path(folder);
  options.insert(options.end(), {"-en", "-fpict", "../" + picture});
  RunResult r = run_kalmosa_binary(options);
  fs::current_path(home);
  return r;
}

// Every file the reference run wrote must be written alike.
inline void expect_same_outputs(const std::string& folder, const std::string& reference, const std::string& what) {
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(reference)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(read_file(folder + "/" + name), read_file(entry.path().string())) << what << ": " << name;
    ++compared;
  }
  EXPECT_GE(compared, 3) << what;  // macro file, TFM and PK at least
}

inline bool have_tools() {
  for (const char* tool : {"pnmtopng", "pngtopnm", "cjpeg", "djpeg", "pamdepth", "pnmtoplainpnm", "ppmtoppm"})
    if (!have_program(tool)) return false;
  return fs::exists("/usr/bin/convert") && run_command({"/usr/bin/python3", "-c", "import PIL"}).exit_status == 0;
}

// Encodes the case's picture, converts it and its reference raster in folders of their own
// and expects the same outputs, nothing but the last line of the program's own, the picture
// unchanged and no work file left.
inline void expect_fonts_of_samples(const Case& c) {
  ASSERT_EQ(run_command({"sh", "-c", c.encoder}).exit_status, 0) << c.encoder;
  int line_length = 0;
  const std::vector<std::uint8_t> raster = reference_raster(c, line_length);
  const std::string stem = fs::path(c.file).stem().string() + "-" + fs::path(c.file).extension().string().substr(1);
  write_file(stem + ".raw", raster);
  std::vector<std::string> raw_options{"-l" + std::to_string(line_length)};
  raw_options.insert(raw_options.end(), c.options.begin(), c.options.end());
  if (c.expect != Expect::bits) raw_options.insert(raw_options.begin(), "-gy");
  RunResult reference = convert_in("ref-" + stem, stem + ".raw", raw_options);
  ASSERT_EQ(reference.exit_status, 0) << reference.output;
  const std::vector<std::uint8_t> picture = read_file(c.file);
  RunResult r = convert_in("out-" + stem, c.file, c.options);
  ASSERT_EQ(r.exit_status, 0) << r.output;
  // No line of the program's own but the last, which says how to view the fonts.
  EXPECT_EQ(r.output.find("kalmosa:"), r.output.find("kalmosa: the fonts are at")) << r.output;
  expect_same_outputs("out-" + stem, "ref-" + stem, c.file);
  EXPECT_EQ(read_file(c.file), picture);
  EXPECT_FALSE(file_exists("out-" + stem + "/pcxtemp.tmp"));
}

}  // namespace kalmosa::testing::encoded
