// The BMP reader: uncompressed Windows and OS/2 bitmaps of 1 to 8 bits per pixel. The
// palette becomes grey levels, and the bottom-up rows of the file are written into the
// work file top row first by seeking.
#include <algorithm>
#include <array>
#include <cstring>

#include "run/stops.hpp"
#include "readers/picture_output.hpp"
#include "readers/row_packing.hpp"
#include "readers/work_file.hpp"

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

BmpHeader read_headers(RunState& run, PictureTarget& target) {
  BmpHeader h;
  read_le_dword(run);  // file size, not used
  read_le_dword(run);  // reserved
  read_le_dword(run);  // offset of the pixel data: the rows are taken to follow the palette
  h.info_size = read_le_dword(run);
  h.windows = h.info_size > 12;
  if (h.windows) {
    h.width = static_cast<std::uint16_t>(read_le_dword(run));
    h.height = static_cast<std::int16_t>(read_le_dword(run));
    read_le_word(run);  // planes
    h.bits = read_le_word(run);
    if (h.bits > 8) refuse_with_hint(run, kSaveAsPngHint, "only up to 256 colors supported");
    h.compression = read_le_dword(run);
    read_le_dword(run);  // image size
    // Pixels per metre across and down; their low bytes serve as the aspect pair.
    const auto across = static_cast<std::uint8_t>(read_le_dword(run));
    target.set_aspect(across, static_cast<std::uint8_t>(read_le_dword(run)));
    h.colours_used = read_le_dword(run);
    read_le_dword(run);  // colours important
    // Newer headers are longer than the 40 bytes read; the palette follows the whole header.
    for (std::uint32_t rest = h.info_size > 40 ? h.info_size - 40 : 0; rest > 0; --rest) {
      read_buffered_byte(run);
      if (run.bytes.exhausted()) break;  // nothing but zeros follow
    }
  } else {
    h.width = read_le_word(run);
    h.height = static_cast<std::int16_t>(read_le_word(run));
    read_le_word(run);  // planes
    h.bits = read_le_word(run);
    if (h.bits > 8) refuse_with_hint(run, kSaveAsPngHint, "only up to 256 colors supported");
    h.compression = 0;
    target.set_aspect(1, 1);
  }
  return h;
}

// grey[i] = Trunc(grey_of_colour / (256 / n)): 0..1 for 2 colours, 0..15 for 16, 0..252
// for 256. A palette that the header says is shorter holds only the colours used, and the
// rows follow it.
void read_palette(RunState& run, const BmpHeader& h, ByteTable& grey) {
  const int colours = h.bits == 1 ? 2 : h.bits == 4 ? 16 : 256;
  const double step = 256.0 / colours;
  const int entries = h.colours_used != 0 && h.colours_used < static_cast<std::uint32_t>(colours)
                          ? static_cast<int>(h.colours_used)
                          : colours;
  for (int i = 0; i < entries; ++i) {
    double blue = read_buffered_byte(run);
    double green = read_buffered_byte(run);
    double red = read_buffered_byte(run);
    if (h.windows) read_buffered_byte(run);
    grey[i] = static_cast<std::uint8_t>(grey_of_colour(red, green, blue) / step);
  }
}

}  // namespace

void read_bmp_picture(RunState& run) {
  ConversionTarget target(run);
  run.console.sayln("Analysing BMP file ", run.settings.input_path);
  target.create_raster(Raster::work_file);

  run.bytes.restart();
  std::uint8_t signature[2];
  run.bytes.read(signature, 2);
  if (signature[0] != 'B' || signature[1] != 'M')
    refuse(run, "No windows bitmap ", static_cast<char>(signature[0]), static_cast<char>(signature[1]));

  const BmpHeader h = read_headers(run, target);
  ByteTable grey{};
  read_palette(run, h, grey);
  if (h.compression != 0) refuse(run, "compression not supported yet");

  const std::uint32_t bit_count = std::uint32_t{h.bits} * h.width;
  check_row_bytes(run, (bit_count + 7) / 8);
  target.announce_size(h.width, h.height > 0 ? static_cast<std::uint32_t>(h.height) : 0, h.bits == 1);
  const std::size_t row_bytes = (bit_count + 7) >> 3;
  const std::size_t stored_length = (row_bytes + 3) & ~std::size_t{3};
  const bool padded = bit_count % 8 != 0;

  // The work file is first filled with zeros to its full size, then made anew for the
  // rows, which arrive bottom row first.
  ReaderRows buffers;
  std::uint8_t* pixels = buffers.pixels.data();
  std::fill(pixels, pixels + row_bytes, std::uint8_t{0});
  for (int row = 0; row < h.height; ++row) target.put_rows(pixels, row_bytes);
  target.create_raster(Raster::work_file);

  const std::uint8_t* stored = buffers.row.data();
  const ByteTable nibble_pair = nibble_greys(grey.data());
  for (int row = 0; row < h.height; ++row) {
    run.bytes.read_or_zeros(buffers.row.data(), stored_length);
    if (h.bits == 4) {
      recode_bytes(nibble_pair, stored, pixels, row_bytes);
    } else if (h.bits == 8) {
      recode_bytes(grey, stored, pixels, row_bytes);
    } else {
      std::memcpy(pixels, stored, row_bytes);  // 1-bit rows keep their bits
    }
    if (padded) set_pad_bits(pixels[row_bytes - 1], bit_count, run.picture.white_bit);
    target.put_row_at(static_cast<std::uint32_t>(h.height - 1 - row), pixels, row_bytes);
  }

  target.hand_over(static_cast<std::int32_t>(row_bytes), h.bits, HandOver::without_stretching);
}

}  // namespace kalmosa
