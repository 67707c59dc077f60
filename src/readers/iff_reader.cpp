// The IFF reader: FORM ILBM pictures (and the chunky FORM PBM of 256-colour paint
// programs). It walks the chunks up to the BODY, takes geometry, compression and aspect
// from BMHD and grey levels from CMAP and CRNG, decodes plain or ByteRun1 rows, combines
// the bit planes into samples and writes them to the work file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "readers/decoders.hpp"
#include "readers/grey_rows.hpp"
#include "readers/reader_stop.hpp"
#include "readers/row_packing.hpp"
#include "run/byte_reader.hpp"

namespace kalmosa {

namespace {

// The input file read through a window of a row buffer's size, so that ByteRun1 control
// bytes and chunk fields do not cost a read each; bytes that must be there and are not end
// the reading.
using IffInput = ByteReader;

[[noreturn]] void refuse(std::string line) { stop_reading(PictureProblem::refusal(std::move(line))); }

struct IffState {
  std::uint16_t width = 0;
  std::int16_t height = 0;
  std::uint8_t planes = 0;
  std::uint8_t masking = 0;
  std::uint8_t compression = 0;
  bool chunky = false;                     // FORM PBM: packed samples, no planes
  std::array<std::uint8_t, 256> grey{};    // CMAP greys, 0..252
  std::array<bool, 256> from_range{};      // entries a CRNG set to their own index
};

bool is_id(const std::uint8_t* id, const char* text) { return std::memcmp(id, text, 4) == 0; }

void skip_chunk_rest(SeekableSource& file, IffInput& in, std::int32_t count) {
  if (static_cast<std::int64_t>(file.size()) < count) refuse("File endend while reading junk");
  in.drop(count);
}

std::int32_t even(std::int32_t length) {
  return (length & 1) != 0 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(length) + 1) : length;
}

void read_iff_chunk(SeekableSource& file, IffInput& in, IffState& s, PixelAspect& aspect, const std::uint8_t* id) {
  if (is_id(id, "BMHD")) {
    std::int32_t length = even(static_cast<std::int32_t>(in.be_dword(PastEnd::stop)));
    s.width = in.be_word(PastEnd::stop);
    s.height = static_cast<std::int16_t>(in.be_word(PastEnd::stop));
    in.be_word(PastEnd::stop);  // x
    in.be_word(PastEnd::stop);  // y
    s.planes = in.byte();
    s.masking = in.byte();
    s.compression = in.byte();
    in.byte();     // pad
    in.be_word(PastEnd::stop);  // transparent colour
    aspect.x = in.byte();
    aspect.y = in.byte();
    skip_chunk_rest(file, in, static_cast<std::int32_t>(static_cast<std::uint32_t>(length) - 16));
  } else if (is_id(id, "CMAP")) {
    std::int32_t length = static_cast<std::int32_t>(in.be_dword(PastEnd::stop));
    // The entry count is held in a byte: fewer than 3 bytes read as 256 entries.
    std::uint8_t last = static_cast<std::uint8_t>(length / 3 - 1);
    for (int i = 0; i <= last; ++i) {
      std::uint8_t rgb[3];
      in.read(rgb, 3);
      s.grey[i] = static_cast<std::uint8_t>(std::round(grey_of_colour(rgb[0], rgb[1], rgb[2])));
      s.from_range[i] = false;
    }
    if ((length & 1) != 0) in.byte();
  } else if (is_id(id, "CRNG")) {
    std::int32_t length = static_cast<std::int32_t>(in.be_dword(PastEnd::stop));
    in.be_word(PastEnd::stop);  // pad
    in.be_word(PastEnd::stop);  // rate
    in.be_word(PastEnd::stop);  // flags
    std::uint8_t low = in.byte();
    std::uint8_t high = in.byte();
    if (s.planes == 4 && low != high) {
      for (int i = std::min(low, high); i <= std::max(low, high); ++i) {
        s.grey[i] = static_cast<std::uint8_t>(i);
        s.from_range[i] = true;
      }
    }
    if ((length & 1) != 0) in.byte();
  } else {
    skip_chunk_rest(file, in, even(static_cast<std::int32_t>(in.be_dword(PastEnd::stop))));
  }
}

// The sample of each colour index: the plane bits themselves for one plane; for four
// planes a 4-bit grey (CRNG entries their own index, CMAP greys divided by 16); for n
// planes in general the CMAP grey cut to n bits.
ByteTable sample_table(const IffState& s) {
  ByteTable table{};
  for (int i = 0; i < 256; ++i) {
    if (s.planes == 1)
      table[i] = static_cast<std::uint8_t>(i & 1);
    else if (s.planes == 4 && s.from_range[i])
      table[i] = static_cast<std::uint8_t>(i & 15);
    else
      table[i] = static_cast<std::uint8_t>(s.grey[i] >> (8 - s.planes));
  }
  return table;
}

// ByteRun1 into `row` until `length` bytes are decoded; bytes of a run beyond the row
// are read and dropped.
void decode_byte_run(IffInput& in, std::uint8_t* row, std::size_t length) {
  std::size_t position = 0;
  while (position < length) {
    const std::uint8_t c = in.byte();
    if (c < 128) {
      std::size_t count = std::size_t{c} + 1;
      std::size_t kept = std::min(count, length - position);
      in.read(row + position, kept);
      in.drop(static_cast<std::int64_t>(count - kept));
      position += count;
    } else if (c > 128) {
      std::size_t count = 257 - std::size_t{c};
      std::uint8_t value = in.byte();
      std::fill(row + position, row + position + std::min(count, length - position), value);
      position += count;
    }
  }
}

unsigned get_sample(const std::uint8_t* row, std::size_t slot, unsigned bits) {
  std::size_t bit = slot * bits;
  unsigned value = 0;
  for (unsigned k = 0; k < bits; ++k, ++bit) value = value << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
  return value;
}

// Turns the decoded row into samples of `planes` bits in `out`, through `samples` (room for
// a row of them). Planar rows hold one row of `stride` bytes per plane, plane 0 (the lowest
// bit of the index) first.
void convert_row(const IffState& s, const ByteTable& table, const RowPacker& packer, const std::uint8_t* row,
                 std::size_t stride, std::uint8_t* samples, std::uint8_t* out, std::size_t row_bytes) {
  const unsigned planes = s.planes;
  if (planes == 0) return;  // rows of no bytes
  if (planes == 1) {
    std::memcpy(out, row, row_bytes);  // the plane bits are the samples
    return;
  }
  if (s.chunky && planes == 8) {
    recode_bytes(table, row, out, row_bytes);
    return;
  }
  const std::size_t slots = row_bytes * 8 / planes;
  if (s.chunky) {
    for (std::size_t x = 0; x < slots; ++x) samples[x] = table[get_sample(row, x, planes)];
  } else {
    // Eight pixels at a time: one byte of every plane. Samples of 8 bits need no packing.
    std::uint8_t* const dest = planes == 8 ? out : samples;
    for (std::size_t column = 0; column * 8 < slots; ++column) {
      unsigned index[8] = {};
      if (column < stride) {
        for (unsigned p = 0; p < planes; ++p) {
          const unsigned b = row[p * stride + column];
          for (unsigned k = 0; k < 8; ++k) index[k] |= ((b >> (7 - k)) & 1u) << p;
        }
      }
      const std::size_t first = column * 8;
      const std::size_t count = std::min<std::size_t>(8, slots - first);
      for (std::size_t k = 0; k < count; ++k) dest[first + k] = table[index[k]];
    }
    if (planes == 8) return;
  }
  packer.pack(samples, slots, slots, 0, out, row_bytes);
}

void read_body(PictureTarget& target, IffInput& in, IffState& s) {
  in.be_dword(PastEnd::stop);  // BODY length, not used
  const std::uint32_t bit_count = std::uint32_t{s.planes} * s.width;
  // Planar rows: one word-aligned row per plane, and one more for a mask plane.
  // Chunky rows: the packed samples, padded to a whole word.
  std::size_t stride = 0;
  std::size_t stored_length = 0;
  if (s.chunky) {
    stored_length = (((bit_count + 7) >> 3) + 1) & ~std::size_t{1};
  } else {
    stride = ((std::size_t{s.width} + 15) >> 4) * 2;
    stored_length = stride * (s.planes + (s.masking == 1 ? 1 : 0));
  }
  check_row_bytes(std::max<std::size_t>((bit_count + 7) / 8, stored_length));
  if (s.planes > 8) refuse("only up to 256 colors supported");
  const std::size_t row_bytes = (bit_count + 7) >> 3;

  const ByteTable table = sample_table(s);
  const RowPacker packer(s.planes >= 1 && s.planes <= 8 ? s.planes : 8);
  // Samples of two to seven bits, one byte each, for the packer.
  std::vector<std::uint8_t> samples(s.planes >= 2 && s.planes < 8 ? row_bytes * 8 / s.planes : 0);
  RowBuffer stored_row{};
  RowBuffer finished{};
  std::uint8_t* row = stored_row.data();
  std::uint8_t* pixels = finished.data();
  for (int r = 0; r < s.height; ++r) {
    if (in.at_end()) refuse("ende");
    if (s.compression != 0)
      decode_byte_run(in, row, stored_length);
    else
      in.read(row, stored_length);
    convert_row(s, table, packer, row, stride, samples.data(), pixels, row_bytes);
    target.put_rows(pixels, row_bytes);
  }
}

void read_iff(SeekableSource& source, PictureTarget& target) {
  const ReaderRequest& request = target.request();
  target.say("Analysing IFF file " + request.picture_name);
  target.make_raster(Raster::work);
  StoppingSource file(source);
  RowBuffer window{};
  IffInput in(file, window.data(), window.size());

  std::uint8_t id[4];
  in.read(id, 4);
  if (!is_id(id, "FORM")) refuse("Graphic file not stored as Interchange File Format");
  const std::int32_t expected = static_cast<std::int32_t>(in.be_dword(PastEnd::stop) + 8);
  if (expected != static_cast<std::int64_t>(file.size()))
    refuse("File is incomplete, should contain " + std::to_string(expected));
  in.read(id, 4);
  IffState s;
  s.chunky = is_id(id, "PBM ");
  if (!is_id(id, "ILBM"))
    target.say("Type of file is " + shown_name(std::string(reinterpret_cast<const char*>(id), 4)) + ", should be ILBM");

  PixelAspect aspect;
  for (;;) {
    // A file that ends before its BODY, even inside a chunk identifier, has no picture.
    if (in.read_some(id, 4) != 4) refuse("No graphics information available");
    if (is_id(id, "BODY")) break;
    if (in.at_end()) refuse("No graphics information available");
    read_iff_chunk(file, in, s, aspect, id);
  }
  read_body(target, in, s);
  const auto row_bytes = static_cast<std::int32_t>((std::uint32_t{s.planes} * s.width + 7) >> 3);
  PictureEnd end = work_raster_end(request.picture, row_bytes, s.planes);
  end.picture.pixels_before_pad = s.planes == 1 ? s.width : 0;
  end.aspect = aspect;
  target.end(end);
}

}  // namespace

PictureProblem decode_iff(SeekableSource& source, PictureTarget& target) {
  return read_until_stopped([&] { read_iff(source, target); });
}

// FORM, a length, and ILBM or the chunky PBM.
const char* iff_signature(const std::uint8_t* b, std::size_t count) {
  if (count < 12 || std::memcmp(b, "FORM", 4) != 0) return nullptr;
  return std::memcmp(b + 8, "ILBM", 4) == 0 || std::memcmp(b + 8, "PBM ", 4) == 0 ? "iff" : nullptr;
}

}  // namespace kalmosa
