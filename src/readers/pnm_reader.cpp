// The netpbm reader: PBM, PGM and PPM pictures, plain (P1 to P3) and raw (P4 to P6),
// with comments in the header and maxval up to 65535. PBM pictures stay black and white;
// the others become greys, samples scaled from their maxval, colours through the palette
// formula. Only the first picture of a file is read.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos_file.hpp"
#include "readers/decoders.hpp"
#include "readers/grey_rows.hpp"

namespace kalmosa {

namespace {

// A netpbm picture is stored uncompressed, three bytes a pixel in colour: read in blocks of
// four of the run's, so that its reads cost no more calls than a compressed picture's.
constexpr std::size_t kPnmWindowBytes = 4 * kBlockBytes;

// The file through a window of its own, with the few things the header needs.
class PnmInput {
 public:
  explicit PnmInput(ByteSource& source) : window_(kPnmWindowBytes), bytes_(source, window_.data(), window_.size()) {}

  // The next byte, or -1 at the end of the file.
  int get() { return bytes_.next(); }

  // Copies n bytes; false when the file ends first.
  bool get_bytes(std::uint8_t* dest, std::size_t n) { return bytes_.read_some(dest, n) == n; }

  // The next character that is neither white space nor part of a comment; -1 at the end.
  int skip_space() {
    for (;;) {
      int c = get();
      if (c == '#') {
        while (c != '\n' && c != '\r' && c != -1) c = get();
      }
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') continue;
      return c;
    }
  }

  // A decimal number after white space and comments; -1 when there is none, -2 when it
  // is above `limit`. The character after it is taken as well.
  long number(long limit) {
    int c = skip_space();
    last_ = c;
    if (c < '0' || c > '9') return -1;
    long value = 0;
    for (; c >= '0' && c <= '9'; c = get()) {
      value = value * 10 + (c - '0');
      if (value > limit) return -2;
    }
    // As netpbm reads it, a comment may follow a number straight away; it ends the number
    // as the line break that ends the comment would.
    if (c == '#') {
      while (c != '\n' && c != '\r' && c != -1) c = get();
    }
    last_ = c;
    return value;
  }

  // The character that ended the last number.
  int last() const { return last_; }

 private:
  std::vector<std::uint8_t> window_;
  ByteReader bytes_;
  int last_ = -1;
};

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A width or height into `value`; the problem when there is none, or it is 0 or too large.
std::string dimension(PnmInput& in, const char* what, std::uint32_t& value) {
  long v = in.number(kLargestSide);
  if (v == -1) return std::string("impossible netpbm header: no ") + what;
  if (v == -2) return "a netpbm picture more than " + std::to_string(kLargestSide) + " pixels wide or high is not read";
  if (v == 0) return std::string("impossible netpbm header: ") + what + " 0";
  value = static_cast<std::uint32_t>(v);
  return "";
}

// The picture read whole, or the problem with the file.
std::string read_pnm(ByteSource& source, PictureTarget& target) {
  PnmInput in(source);
  int p = in.get(), kind = in.get();
  if (p != 'P' || kind < '1' || kind > '6') return "not a netpbm file (no P1 to P6 at its start)";
  kind -= '0';
  const bool plain = kind <= 3, bitmap = kind == 1 || kind == 4, colour = kind == 3 || kind == 6;

  std::uint32_t width = 0, height = 0, maxval = 1;
  std::string problem = dimension(in, "width", width);
  if (problem.empty()) problem = dimension(in, "height", height);
  if (!problem.empty()) return problem;
  if (!bitmap) {
    long v = in.number(65535);
    if (v == -1) return "impossible netpbm header: no maxval";
    if (v == -2) return "impossible netpbm header: maxval above 65535";
    if (v == 0) return "impossible netpbm header: maxval 0";
    maxval = static_cast<std::uint32_t>(v);
  }
  if (!plain && !is_space(in.last())) return "impossible netpbm header: no white space before the raster";

  // Every sample value to its 8-bit brightness.
  std::vector<std::uint8_t> scaled(maxval + 1);
  for (std::uint32_t v = 0; v <= maxval; ++v)
    scaled[v] = maxval == 255 ? static_cast<std::uint8_t>(v) : scale_to_byte(v, maxval);

  const std::uint32_t channels = colour ? 3 : 1;
  const std::size_t sample_bytes = maxval > 255 ? 2 : 1;
  const std::size_t stored = kind == 4 ? (width + 7) / 8 : std::size_t{width} * channels * sample_bytes;
  std::vector<std::uint8_t> raw(plain ? 0 : stored);
  std::vector<std::uint32_t> values(bitmap || (!plain && sample_bytes == 1) ? 0 : std::size_t{width} * channels);
  std::vector<std::uint8_t> grey(kind == 4 ? 0 : width);
  const char* const ends_early = "the raster ends before its last row";
  const char* const too_large = "a sample is above the maxval";

  GreyPicture picture(target, width, height, bitmap);
  GreyRows& rows = picture.rows();
  for (std::uint32_t y = 0; y < height; ++y) {
    if (kind == 1) {
      for (std::uint32_t x = 0; x < width; ++x) {
        int c = in.skip_space();
        if (c == -1) return ends_early;
        if (c != '0' && c != '1') return "broken plain PBM raster";
        grey[x] = c == '1' ? 0 : 255;
      }
    } else if (plain) {
      for (std::uint32_t& v : values) {
        long n = in.number(maxval);
        if (n == -1) return in.last() == -1 ? ends_early : "broken plain netpbm raster";
        if (n == -2) return too_large;
        v = static_cast<std::uint32_t>(n);
      }
    } else if (!bitmap && sample_bytes == 1) {
      // Bytes are samples: the row read in one piece becomes greys without widening.
      if (!in.get_bytes(raw.data(), stored)) return ends_early;
      if (maxval < 255 && *std::max_element(raw.begin(), raw.end()) > maxval) return too_large;
      const std::uint8_t* p = raw.data();
      const std::uint8_t* row = grey.data();
      if (colour && maxval == 255) {
        for (std::uint32_t x = 0; x < width; ++x, p += 3) grey[x] = grey_of_rgb(p[0], p[1], p[2]);
      } else if (colour) {
        for (std::uint32_t x = 0; x < width; ++x, p += 3) grey[x] = grey_of_rgb(scaled[p[0]], scaled[p[1]], scaled[p[2]]);
      } else if (maxval == 255) {
        row = raw.data();  // already the greys
      } else {
        for (std::uint32_t x = 0; x < width; ++x) grey[x] = scaled[p[x]];
      }
      rows.push(row);
      continue;
    } else {
      if (!in.get_bytes(raw.data(), stored)) return ends_early;
      if (kind == 4) {
        // Packed as the work raster packs, 1 for black.
        rows.push_bits(raw.data(), kOneIsBlack);
        continue;
      }
      for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = sample_bytes == 2 ? (std::uint32_t{raw[2 * i]} << 8 | raw[2 * i + 1]) : raw[i];
    }
    if (!bitmap) {
      for (std::uint32_t v : values)
        if (v > maxval) return too_large;
      if (colour) {
        for (std::uint32_t x = 0; x < width; ++x)
          grey[x] = grey_of_rgb(scaled[values[3 * x]], scaled[values[3 * x + 1]], scaled[values[3 * x + 2]]);
      } else {
        for (std::uint32_t x = 0; x < width; ++x) grey[x] = scaled[values[x]];
      }
    }
    rows.push(grey.data());
  }
  picture.end();
  return "";
}

}  // namespace

PictureProblem decode_pnm(ByteSource& source, PictureTarget& target) {
  return PictureProblem::damaged_unless_empty(read_pnm(source, target));
}

// "P1" to "P6" and a blank, a tab or a line break: PBM, PGM or PPM, plain or raw.
const char* pnm_signature(const std::uint8_t* b, std::size_t count) {
  static const char* const kExtensions[] = {"pbm", "pgm", "ppm"};
  if (count < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '6') return nullptr;
  if (b[2] != ' ' && b[2] != '\t' && b[2] != '\n' && b[2] != '\r') return nullptr;
  return kExtensions[(b[1] - '1') % 3];
}

}  // namespace kalmosa
