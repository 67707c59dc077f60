// The GEM IMG reader: bit-image files with solid runs, pattern runs, bit strings and
// scan-line replication. A set bit is black, so the picture is read inverted; four-plane
// pictures become 4-bit greys through a fixed colour table.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "readers/decoders.hpp"
#include "readers/reader_stop.hpp"
#include "readers/row_packing.hpp"

namespace kalmosa {

namespace {

// The sample written for each 4-bit value of a four-plane picture.
constexpr std::uint8_t kFourPlaneSamples[16] = {0, 1, 6, 8, 3, 2, 7, 11, 4, 5, 12, 13, 10, 9, 14, 15};

// A header word; past the end of the file it reads as 0.
std::uint16_t header_word(ByteReader& in) { return in.be_word(PastEnd::zero); }

// A byte of the row data. Past the end of the file the records would read as empty
// scan-line runs for ever, so a picture that ends early is a read failure.
std::uint8_t row_byte(ByteReader& in) { return in.byte(); }

struct ImgHeader {
  std::uint16_t header_words = 0;
  std::uint8_t planes = 0;
  std::uint16_t pattern_length = 0;
  std::uint16_t width = 0;
  std::int16_t height = 0;
};

// The pixel width and height (their low bytes) as an aspect pair: the smallest x whose
// scaled value Round(x * ratio) differs from it gives the pair.
void normalise_aspect(std::uint8_t& x, std::uint8_t& y) {
  if (x == y) return;
  if (y == 0) {  // no height: an infinite ratio, never a pair to stretch for
    x = 1;
    return;
  }
  const double ratio = static_cast<double>(x) / y;
  x = 0;
  y = 0;
  do {
    ++x;
    y = static_cast<std::uint8_t>(std::round(x * ratio));
  } while (x == y);
}

// Stores `count` copies of `value` from `position`, dropping what lies beyond the row.
void store_run(std::uint8_t* row, std::size_t row_bytes, std::size_t& position, std::size_t count,
               std::uint8_t value) {
  if (position < row_bytes) std::fill(row + position, row + std::min(row_bytes, position + count), value);
  position += count;
}

// Decodes the records of one row into `row`, through `pattern` for pattern runs; returns the
// replication count that a scan-line run in it gave (0 if none).
std::uint8_t decode_row(ByteReader& in, RowBuffer& row_buffer, RowBuffer& pattern_buffer, const ImgHeader& h,
                        std::size_t row_bytes) {
  std::uint8_t* row = row_buffer.data();
  std::uint8_t* pattern = pattern_buffer.data();
  std::uint8_t replication = 0;
  std::fill(row, row + std::min<std::size_t>(row_bytes + 1, kRowBufferBytes), std::uint8_t{0});
  std::size_t position = 0;
  while (position < row_bytes) {
    const std::uint8_t c = row_byte(in);
    if (c == 0x80) {  // bit string
      std::size_t n = row_byte(in);
      for (std::size_t i = 0; i < n; ++i, ++position) {
        std::uint8_t b = row_byte(in);
        if (position < row_bytes) row[position] = b;
      }
    } else if (c != 0) {  // solid run
      store_run(row, row_bytes, position, c & 0x7F, (c & 0x80) != 0 ? 0xFF : 0x00);
    } else if (std::uint8_t n = row_byte(in); n > 0) {  // pattern run
      // Only the first row-bytes bytes of a pattern can ever land in the row.
      const std::size_t kept = std::min<std::size_t>(h.pattern_length, row_bytes);
      for (std::size_t i = 0; i < h.pattern_length; ++i) {
        std::uint8_t b = row_byte(in);
        if (i < kept) pattern[i] = b;
      }
      const std::size_t total = std::size_t{n} * h.pattern_length;
      for (std::size_t i = 0; i < total && position + i < row_bytes; ++i) row[position + i] = pattern[i % h.pattern_length];
      position += total;
    } else {            // scan-line run
      row_byte(in);     // the 0xFF flag, not examined
      replication = row_byte(in);
    }
  }
  return replication;
}

// Four planes of row-bytes / 4 bytes each become two 4-bit samples per byte, plane 0
// giving the highest bit of each value.
void combine_four_planes(const std::uint8_t* row, std::uint8_t* out, std::size_t row_bytes) {
  std::fill(out, out + row_bytes, std::uint8_t{0});
  std::size_t index = 0;
  unsigned plane = 0;
  for (std::size_t i = 0; i < row_bytes && plane < 4; ++i) {
    const std::uint8_t b = row[i];
    for (int pixel = 0; pixel < 8; ++pixel) {
      const std::size_t at = index + static_cast<std::size_t>(pixel / 2);
      if (at < row_bytes && (b & (0x80 >> pixel)) != 0)
        out[at] = static_cast<std::uint8_t>(out[at] | (1u << (3 - plane)) << ((pixel & 1) != 0 ? 0 : 4));
    }
    index += 4;
    if (index > row_bytes - 1) {
      index = 0;
      ++plane;
    }
  }
  static const ByteTable samples = nibble_greys(kFourPlaneSamples);
  recode_bytes(samples, out, out, row_bytes);
}

void read_img(ByteSource& source, PictureTarget& target) {
  target.say("Analysing IMG file " + target.request().picture_name);
  // A set bit is black: the samples run the other way.
  PictureInfo p = target.request().picture;
  p.invert = !p.invert;
  p.white_bit = p.invert ? 0 : 1;
  p.white_byte = p.invert ? 0x00 : 0xFF;
  target.make_raster(Raster::work);
  StoppingSource stopping(source);
  std::array<std::uint8_t, 640> window{};
  ByteReader in(stopping, window.data(), window.size());

  if (header_word(in) != 1) stop_reading(PictureProblem::refusal("File does not contain GEM Image File Format"));
  ImgHeader h;
  h.header_words = header_word(in);
  h.planes = static_cast<std::uint8_t>(header_word(in));
  h.pattern_length = header_word(in);
  PixelAspect aspect;
  aspect.x = static_cast<std::uint8_t>(header_word(in));
  aspect.y = static_cast<std::uint8_t>(header_word(in));
  h.width = header_word(in);
  h.height = static_cast<std::int16_t>(header_word(in));
  const std::uint32_t bit_count = std::uint32_t{h.planes} * h.width;
  for (std::uint32_t rest = h.header_words > 8 ? (h.header_words - 8u) * 2 : 0; rest > 0; --rest) {
    in.byte_or_zero();
    if (in.exhausted()) break;  // nothing but zeros follow
  }
  normalise_aspect(aspect.x, aspect.y);
  check_row_bytes((bit_count + 7) / 8);
  // Samples of more bits than a byte holds are beyond every later stage.
  if (h.planes > 8) stop_reading(PictureProblem::refusal("only up to 256 colors supported"));
  const std::size_t row_bytes = (bit_count + 7) >> 3;

  RowBuffer decoded{};
  RowBuffer pattern{};
  RowBuffer finished{};
  const std::uint8_t* row = decoded.data();
  std::uint8_t* pixels = finished.data();
  for (std::int32_t left = h.height; left > 0;) {
    std::uint8_t replication = decode_row(in, decoded, pattern, h, row_bytes);
    if (h.planes == 4)
      combine_four_planes(row, pixels, row_bytes);
    else
      std::memcpy(pixels, row, row_bytes);  // one-plane rows keep their bits
    target.put_rows(pixels, row_bytes);
    --left;
    // The row stands `replication` times in all, but never below the last row of the picture.
    for (std::int32_t k = 1; k < replication && left > 0; ++k, --left) target.put_rows(pixels, row_bytes);
  }

  PictureEnd end = work_raster_end(p, static_cast<std::int32_t>(row_bytes), h.planes > 1 ? h.planes : 0);
  end.picture.pixels_before_pad = h.planes == 1 ? h.width : 0;
  end.aspect = aspect;
  target.end(end);
}

}  // namespace

PictureProblem decode_img(ByteSource& source, PictureTarget& target) {
  return read_until_stopped([&] { read_img(source, target); });
}

}  // namespace kalmosa
