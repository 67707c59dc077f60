// The PCX reader: the 128-byte header, the grey tables of the 16-colour header palette and
// of the 256-colour palette at the end of the file, the run-length rows whose runs go on
// across lines and planes, the nibbles of 4-plane pictures, and the screen-mode rules.
#include <algorithm>
#include <array>
#include <cmath>

#include "readers/decoders.hpp"
#include "readers/grey_rows.hpp"
#include "readers/reader_stop.hpp"
#include "readers/row_packing.hpp"

namespace kalmosa {

namespace {

struct PcxHeader {
  std::uint8_t version = 0;
  std::uint8_t bits_per_pixel = 0;
  std::int16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  std::uint16_t h_resolution = 0, v_resolution = 0;
  std::array<std::uint8_t, 48> palette{};
  std::uint8_t planes = 0;
  std::uint16_t bytes_per_line = 0;
};

// For each value byte of a plane, the bits its eight pixels bring to the four bytes of
// the 4-bit row: pixel l goes to byte l div 2, high nibble when l is even.
constexpr std::array<std::uint32_t, 256> make_plane_spread() {
  std::array<std::uint32_t, 256> spread{};
  for (int v = 0; v < 256; ++v) {
    std::uint32_t bytes = 0;
    for (int l = 0; l < 8; ++l)
      if (v & (0x80 >> l)) bytes |= (l % 2 == 0 ? 0x10u : 0x01u) << (8 * (l / 2));
    spread[v] = bytes;
  }
  return spread;
}
constexpr std::array<std::uint32_t, 256> kPlaneSpread = make_plane_spread();

class PcxReader {
 public:
  PcxReader(SeekableSource& source, PictureTarget& target)
      : target_(target), picture_(target.request().picture), source_(source) {}

  void read() {
    target_.say("Analysing PCX file " + target_.request().picture_name);
    std::uint8_t manufacturer = next_byte();
    if (manufacturer != 10 && manufacturer != 205) not_pcx();
    if (manufacturer == 205) target_.say("First byte 205, file seems to be captured!");
    read_header();

    bool double_rows = false;
    if (h_.h_resolution == 640 && h_.v_resolution == 350) {
      aspect_ = {3, 4};
    } else if (h_.h_resolution == 320 && h_.v_resolution == 200) {
      aspect_ = {5, 6};
    } else if (h_.h_resolution == 640 && h_.v_resolution == 200) {
      double_rows = true;
    }
    const auto width = static_cast<std::int16_t>(h_.xmax - h_.xmin + 1);
    picture_.width = width;

    bits_ = h_.bits_per_pixel;
    // Later stages take samples of 1 to 8 bits only.
    if (bits_ > 8) not_pcx();
    // Planes of 8 bits are the red, green and blue of a true-colour picture, not one grey.
    if (bits_ == 8 && h_.planes > 1)
      stop_reading(PictureProblem::refusal_with_png_hint("only up to 256 colors supported"));
    four_planes_ = h_.planes == 4;
    if (four_planes_) {
      bits_ = 4;
      picture_.grey = true;
    } else if (bits_ > 1) {
      picture_.grey = true;
    }
    picture_.bits_per_sample = static_cast<std::int16_t>(bits_);
    line_length_ = static_cast<std::uint16_t>(static_cast<std::uint16_t>(width) * bits_ + 7) >> 3;

    for (int i = 0; i < 16; ++i) {
      double grey = grey_of_colour(h_.palette[3 * i] / 16.0, h_.palette[3 * i + 1] / 16.0, h_.palette[3 * i + 2] / 16.0);
      grey_[i] = static_cast<std::uint8_t>(std::min(15.0, std::trunc(grey)));
    }

    target_.make_raster(Raster::work);
    if (h_.version == 5 && bits_ > 4) read_256_colour_palette();

    // Every row is assembled in row_.
    std::uint32_t assembled = four_planes_ ? h_.bytes_per_line * 4u : h_.bytes_per_line;
    check_row_bytes(std::max<std::uint32_t>(line_length_, assembled));
    if (width > 0 && h_.ymax >= h_.ymin)
      target_.shape({.width = static_cast<std::uint32_t>(width),
                     .rows = static_cast<std::uint32_t>(h_.ymax - h_.ymin + 1),
                     .bilevel = bits_ == 1});

    decode_rows(width, double_rows);
    PictureEnd end = work_raster_end(picture_, line_length_, bits_);
    end.aspect = aspect_;
    target_.end(end);
  }

 private:
  [[noreturn]] static void not_pcx() {
    stop_reading(PictureProblem::refusal(std::vector<std::string>{"What a bad joke!", "This is NOT a PCX file!"}));
  }

  // A file that ends before its header, palette or rows are complete is cut short.
  std::uint8_t next_byte() { return bytes_.byte(); }
  std::int16_t next_word() { return static_cast<std::int16_t>(bytes_.le_word(PastEnd::stop)); }

  void read_header() {
    h_.version = next_byte();
    next_byte();  // encoding: every file is decoded as run-length
    h_.bits_per_pixel = next_byte();
    h_.xmin = next_word();
    h_.ymin = next_word();
    h_.xmax = next_word();
    h_.ymax = next_word();
    h_.h_resolution = static_cast<std::uint16_t>(next_word());
    h_.v_resolution = static_cast<std::uint16_t>(next_word());
    for (std::uint8_t& b : h_.palette) b = next_byte();
    next_byte();  // reserved
    h_.planes = next_byte();
    h_.bytes_per_line = static_cast<std::uint16_t>(next_word());
    for (int i = 0; i < 2 + 58; ++i) next_byte();  // palette information, filler
  }

  void read_256_colour_palette() {
    bytes_.restart();
    // A file shorter than the palette asks for a position before its start, which fails.
    source_.seek(static_cast<std::uint64_t>(static_cast<std::int64_t>(source_.size()) - 769));
    if (next_byte() == 12) {
      for (int i = 0; i < 256; ++i) {
        std::uint8_t red = next_byte();
        std::uint8_t green = next_byte();
        std::uint8_t blue = next_byte();
        grey_[i] = static_cast<std::uint8_t>(std::round(grey_of_colour(red, green, blue)));
      }
    } else {
      target_.say("No valid information in 256 colors palette");
      target_.say("Using standard 16 colors palette");
    }
    source_.seek(128);
    bytes_.restart();
  }

  // One decoded byte; the run counter lives on across the ends of lines and planes.
  std::uint8_t decode_byte() {
    if (run_count_ == 0) {
      std::uint8_t c = next_byte();
      if (c >= 0xC0) {
        run_count_ = static_cast<std::uint8_t>((c & 0x3F) - 1);
        value_ = next_byte();
      } else {
        value_ = c;
      }
    } else {
      --run_count_;
    }
    return value_;
  }

  void decode_rows(std::int16_t width, bool double_rows) {
    std::uint8_t* row = row_.data();
    const std::int16_t rows = static_cast<std::int16_t>(h_.ymax - h_.ymin);
    const bool four_bit_greys = four_planes_;
    const bool byte_greys = !four_planes_ && h_.bits_per_pixel == 8 && h_.version == 5;
    const ByteTable nibble_pair = nibble_greys(grey_.data());
    const std::uint16_t bpl = h_.bytes_per_line;

    for (std::int32_t r = 0; r <= rows; ++r) {
      std::fill_n(row, line_length_, 0);
      for (int plane = 0; plane < h_.planes; ++plane) {
        for (std::uint32_t column = 0; column < bpl; ++column) {
          std::uint8_t value = decode_byte();
          if (four_planes_) {
            std::uint32_t spread = kPlaneSpread[value] << plane;
            for (int k = 0; k < 4; ++k) row[column * 4 + k] ^= static_cast<std::uint8_t>(spread >> (8 * k));
          } else {
            row[column] = value;
            if (column + 1 == line_length_ && bits_ == 1) set_pad_bits(row[column], width, picture_.white_bit);
          }
        }
      }
      if (four_bit_greys) {
        recode_bytes(nibble_pair, row, row, bpl * 4u);
      } else if (byte_greys) {
        recode_bytes(grey_, row, row, bpl);
      }
      target_.put_rows(row, line_length_);
      if (double_rows) target_.put_rows(row, line_length_);
    }
  }

  PictureTarget& target_;
  PictureInfo picture_;  // the work raster as it is described at the end
  PixelAspect aspect_;
  StoppingSource source_;
  std::array<std::uint8_t, 640> window_{};
  ByteReader bytes_{source_, window_.data(), window_.size()};
  PcxHeader h_;
  int bits_ = 0;
  bool four_planes_ = false;
  std::uint16_t line_length_ = 0;
  // Entries 0 to 15 from the header palette, or all 256 from the palette at the end;
  // entries no palette sets stay 0.
  ByteTable grey_{};
  RowBuffer row_{};  // the row being decoded
  std::uint8_t run_count_ = 0;
  std::uint8_t value_ = 0;
};

}  // namespace

PictureProblem decode_pcx(SeekableSource& source, PictureTarget& target) {
  return read_until_stopped([&] { PcxReader(source, target).read(); });
}

// The maker byte, a known version, run-length coding or none, and a usual depth.
const char* pcx_signature(const std::uint8_t* b, std::size_t count) {
  if (count < 4 || b[0] != 0x0A || b[2] > 1) return nullptr;
  const bool version = b[1] == 0 || (b[1] >= 2 && b[1] <= 5);
  const bool depth = b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8;
  return version && depth ? "pcx" : nullptr;
}

}  // namespace kalmosa
