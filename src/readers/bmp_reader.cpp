// The BMP reader: uncompressed Windows and OS/2 bitmaps of 1 to 8 bits per pixel. The
// palette becomes grey levels, and the bottom-up rows of the file are placed in the work
// file top row first.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "readers/decoders.hpp"
#include "readers/grey_rows.hpp"
#include "readers/reader_stop.hpp"
#include "readers/row_packing.hpp"

namespace kalmosa {

namespace {

struct BmpHeader {
  std::uint32_t info_size = 0;
  std::uint16_t width = 0;  // the low 16 bits of the stored width
  std::int16_t height = 0;  // the low 16 bits; rows are taken as bottom-up
  std::uint16_t bits = 0;
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;  // 0: as many as the bits give
  bool windows = false;  // 40-byte header and 4-byte palette entries, else OS/2
};

// The header fields, which read as 0 past the end of the file.
std::uint16_t word(ByteReader& in) { return in.le_word(PastEnd::zero); }
std::uint32_t dword(ByteReader& in) { return in.le_dword(PastEnd::zero); }

[[noreturn]] void refuse_depth() {
  stop_reading(PictureProblem::refusal_with_png_hint("only up to 256 colors supported"));
}

BmpHeader read_headers(ByteReader& in, PixelAspect& aspect) {
  BmpHeader h;
  dword(in);  // file size, not used
  dword(in);  // reserved
  dword(in);  // offset of the pixel data: the rows are taken to follow the palette
  h.info_size = dword(in);
  h.windows = h.info_size > 12;
  if (h.windows) {
    h.width = static_cast<std::uint16_t>(dword(in));
    h.height = static_cast<std::int16_t>(dword(in));
    word(in);  // planes
    h.bits = word(in);
    if (h.bits > 8) refuse_depth();
    h.compression = dword(in);
    dword(in);  // image size
    // Pixels per metre across and down; their low bytes serve as the aspect pair.
    aspect.x = static_cast<std::uint8_t>(dword(in));
    aspect.y = static_cast<std::uint8_t>(dword(in));
    h.colours_used = dword(in);
    dword(in);  // colours important
    // Newer headers are longer than the 40 bytes read; the palette follows the whole header.
    for (std::uint32_t rest = h.info_size > 40 ? h.info_size - 40 : 0; rest > 0; --rest) {
      in.byte_or_zero();
      if (in.exhausted()) break;  // nothing but zeros follow
    }
  } else {
    h.width = word(in);
    h.height = static_cast<std::int16_t>(word(in));
    word(in);  // planes
    h.bits = word(in);
    if (h.bits > 8) refuse_depth();
    h.compression = 0;
    aspect = {1, 1};
  }
  return h;
}

// grey[i] = Trunc(grey_of_colour / (256 / n)): 0..1 for 2 colours, 0..15 for 16, 0..252
// for 256. A palette that the header says is shorter holds only the colours used, and the
// rows follow it.
void read_palette(ByteReader& in, const BmpHeader& h, ByteTable& grey) {
  const int colours = h.bits == 1 ? 2 : h.bits == 4 ? 16 : 256;
  const double step = 256.0 / colours;
  const int entries = h.colours_used != 0 && h.colours_used < static_cast<std::uint32_t>(colours)
                          ? static_cast<int>(h.colours_used)
                          : colours;
  for (int i = 0; i < entries; ++i) {
    double blue = in.byte_or_zero();
    double green = in.byte_or_zero();
    double red = in.byte_or_zero();
    if (h.windows) in.byte_or_zero();
    grey[i] = static_cast<std::uint8_t>(grey_of_colour(red, green, blue) / step);
  }
}

void read_bmp(ByteSource& source, PictureTarget& target) {
  const ReaderRequest& request = target.request();
  target.say("Analysing BMP file " + request.picture_name);
  target.make_raster(Raster::work);

  StoppingSource stopping(source);
  std::array<std::uint8_t, 640> window{};
  ByteReader in(stopping, window.data(), window.size());
  std::uint8_t signature[2];
  in.read(signature, 2);
  // The two bytes as they stand, whatever they are.
  if (signature[0] != 'B' || signature[1] != 'M')
    stop_reading(PictureProblem::refusal(std::string("No windows bitmap ") + static_cast<char>(signature[0]) +
                                         static_cast<char>(signature[1])));

  PixelAspect aspect;
  const BmpHeader h = read_headers(in, aspect);
  ByteTable grey{};
  read_palette(in, h, grey);
  if (h.compression != 0) stop_reading(PictureProblem::refusal("compression not supported yet"));

  const std::uint32_t bit_count = std::uint32_t{h.bits} * h.width;
  check_row_bytes((bit_count + 7) / 8);
  const std::uint32_t rows = h.height > 0 ? static_cast<std::uint32_t>(h.height) : 0;
  target.shape({.width = h.width, .rows = rows, .bilevel = h.bits == 1});
  const std::size_t row_bytes = (bit_count + 7) >> 3;
  const std::size_t stored_length = (row_bytes + 3) & ~std::size_t{3};
  const bool padded = bit_count % 8 != 0;

  // The rows arrive bottom row first, each placed where it stands in the work file.
  RowBuffer stored_row{};
  RowBuffer finished{};
  std::uint8_t* pixels = finished.data();

  const std::uint8_t* stored = stored_row.data();
  const ByteTable nibble_pair = nibble_greys(grey.data());
  for (int row = 0; row < h.height; ++row) {
    in.read_or_zeros(stored_row.data(), stored_length);
    if (h.bits == 4) {
      recode_bytes(nibble_pair, stored, pixels, row_bytes);
    } else if (h.bits == 8) {
      recode_bytes(grey, stored, pixels, row_bytes);
    } else {
      std::memcpy(pixels, stored, row_bytes);  // 1-bit rows keep their bits
    }
    if (padded) set_pad_bits(pixels[row_bytes - 1], bit_count, request.picture.white_bit);
    target.put_row_at(static_cast<std::uint32_t>(h.height - 1 - row), pixels, row_bytes);
  }

  PictureEnd end = work_raster_end(request.picture, static_cast<std::int32_t>(row_bytes), h.bits);
  // The pixels per metre of a bitmap are no screen's: it is never stretched.
  end.aspect = aspect;
  end.stretch_by_aspect = false;
  target.end(end);
}

}  // namespace

PictureProblem decode_bmp(ByteSource& source, PictureTarget& target) {
  return read_until_stopped([&] { read_bmp(source, target); });
}

// BMP has only two letters of its own; the size of its info header, one of the few
// versions there are, makes it sure.
const char* bmp_signature(const std::uint8_t* b, std::size_t count) {
  if (count < 18 || b[0] != 'B' || b[1] != 'M') return nullptr;
  const std::uint32_t info = b[14] | b[15] << 8 | b[16] << 16 | static_cast<std::uint32_t>(b[17]) << 24;
  for (std::uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
    if (info == size) return "bmp";
  return nullptr;
}

}  // namespace kalmosa
