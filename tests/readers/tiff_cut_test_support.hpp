// Helpers of the TIFF, CUT and scaling tests: a conversion prepared as the driver leaves
// it before its stages, the reference pictures of the fixtures, the samples of a raster
// as the later stages read them, and hand-made TIFF files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "driver/driver.hpp"
#include "run/stops.hpp"
#include "run/raster_rows.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {

using Fixture = TestConversion;

// What the driver does before its stages: the settings, the picture described and read,
// and the geometry, without the console. Stops are left to the caller.
inline void prepare_conversion(RunState& run, std::vector<std::string> parameters) {
  ParsedParameters parsed = parse_parameters(parameters);
  ASSERT_TRUE(parsed.named);
  run.settings = parsed.settings;
  describe_picture(run);
  settle_geometry(run);
}

// A binary PBM (samples 1 = black) or PGM file of the fixtures.
struct Pnm {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> samples;  // one per pixel, row after row
  std::uint8_t at(int x, int y) const { return samples[static_cast<std::size_t>(y * width + x)]; }
};

inline Pnm read_pnm(const std::string& path) {
  std::vector<std::uint8_t> bytes = read_file(path);
  std::string text(bytes.begin(), bytes.end());
  Pnm pnm;
  std::size_t pos = 3;
  auto number = [&] {
    while (text[pos] == ' ' || text[pos] == '\n') ++pos;
    std::size_t end = text.find_first_of(" \n", pos);
    int value = std::stoi(text.substr(pos, end - pos));
    pos = end;
    return value;
  };
  const bool bitmap = text[1] == '4';
  pnm.width = number();
  pnm.height = number();
  if (!bitmap) number();  // maxval
  ++pos;
  const int row_bytes = bitmap ? (pnm.width + 7) / 8 : pnm.width;
  for (int y = 0; y < pnm.height; ++y)
    for (int x = 0; x < pnm.width; ++x) {
      std::uint8_t byte = bytes[pos + static_cast<std::size_t>(y * row_bytes + (bitmap ? x / 8 : x))];
      pnm.samples.push_back(bitmap ? (byte >> (7 - x % 8)) & 1 : byte);
    }
  return pnm;
}

// Every sample of the raster source, read row by row with the sample reader as the
// processing stages read it; `bits` 1 for a bilevel picture.
inline std::vector<std::uint8_t> raster_samples(RunState& run, int bits) {
  PictureInfo& p = run.picture;
  p.bits_per_sample = static_cast<std::int16_t>(bits);
  p.row_bytes = (p.width * bits + 7) / 8;
  std::vector<std::uint8_t> samples;
  start_raster_rows(run);
  for (int r = 0; r < p.rows; ++r) {
    read_raster_row(run);
    for (int i = 0; i < p.width; ++i) samples.push_back(read_sample(run));
    if (p.cut_records) next_record_length(run);
  }
  return samples;
}

// A TIFF file made by hand: the header, one directory at `directory`, nothing else.
struct TiffEntry {
  std::uint16_t tag;
  std::uint16_t type;  // 3 SHORT, 4 LONG
  std::uint32_t count;
  std::uint32_t value;
};

class TiffBytes {
 public:
  explicit TiffBytes(bool big_endian) : big_(big_endian) {
    put(0, big_ ? 0x4D : 0x49, 1);
    put(1, big_ ? 0x4D : 0x49, 1);
    put16(2, 42);
  }
  TiffBytes& directory(std::uint32_t offset, const std::vector<TiffEntry>& entries) {
    put32(4, offset);
    put16(offset, static_cast<std::uint32_t>(entries.size()));
    std::uint32_t pos = offset + 2;
    for (const TiffEntry& e : entries) {
      put16(pos, e.tag);
      put16(pos + 2, e.type);
      put32(pos + 4, e.count);
      // Two SHORT values fit the entry; more stand elsewhere, at a 32-bit position.
      if (e.type == 3 && e.count <= 2) put16(pos + 8, e.value); else put32(pos + 8, e.value);
      pos += 12;
    }
    put32(pos, 0);
    return *this;
  }
  void put16(std::uint32_t at, std::uint32_t v) { put(at, v, 2); }
  void put32(std::uint32_t at, std::uint32_t v) { put(at, v, 4); }
  void bytes_at(std::uint32_t at, const std::vector<std::uint8_t>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) put(at + static_cast<std::uint32_t>(i), data[i], 1);
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  void put(std::uint32_t at, std::uint32_t v, int n) {
    if (bytes_.size() < at + n) bytes_.resize(at + n);
    for (int i = 0; i < n; ++i) {
      int shift = big_ ? 8 * (n - 1 - i) : 8 * i;
      bytes_[at + i] = static_cast<std::uint8_t>(v >> shift);
    }
  }
  bool big_;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace kalmosa::testing
