// The greys of the readers: the grey of a colour, which every palette and colour picture
// goes through; the sample rules that turn the pixels of the PNG, JPEG, netpbm and libtiff
// readers into 8-bit greys (alpha over white paper, 16-bit high bytes, maxval scaling);
// GreyRows, which takes full-resolution rows (greys, or the packed rows of a 1-bit picture),
// reduces pictures whose rows would not fit the 3000-byte row buffers by a whole factor and
// hands finished work-raster rows to a sink; and GreyPicture, which gives those rows to a
// picture target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "readers/paper_rows.hpp"
#include "readers/picture_target.hpp"
#include "readers/row_packing.hpp"
#include "run/row_buffer.hpp"
#include "run/work_raster.hpp"

namespace kalmosa {

// The largest picture side the readers of greys accept: it bounds every buffer a header can
// ask for (JPEG itself stops at 65500).
inline constexpr std::uint32_t kLargestSide = 65535;

// Raw grey of a colour: ((R * 0.287) + (G * 0.589)) + (B * 0.114).
double grey_of_colour(double red, double green, double blue);

// Round((c * a + 255 * (255 - a)) / 255): a component laid over white paper.
inline std::uint8_t over_white(std::uint32_t c, std::uint32_t a) {
  std::uint32_t n = c * a + 255 * (255 - a);
  return static_cast<std::uint8_t>((2 * n + 255) / 510);
}

// Round(v * 255 / maxval), for 0 <= v <= maxval.
inline std::uint8_t scale_to_byte(std::uint32_t v, std::uint32_t maxval) {
  return static_cast<std::uint8_t>((2ull * v * 255 + maxval) / (2ull * maxval));
}

// Round(grey_of_colour(r, g, b)) where the real sum lies exactly halfway between two
// integers, so that only the formula's own rounding decides.
std::uint8_t grey_of_rgb_at_half(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// A thousand times the grey of an RGB colour, plus the half that rounds it.
constexpr std::uint32_t grey_sum_rounded_up(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return 287u * r + 589u * g + 114u * b + 500;
}

// Round(grey_of_colour(r, g, b)), at most 252, in integers: the weights are thousandths,
// so away from the halves the rounded sum is the formula's (a test compares every colour).
inline std::uint8_t grey_of_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint32_t rounded_up = grey_sum_rounded_up(r, g, b);
  const std::uint32_t grey = rounded_up / 1000;
  if (grey * 1000 == rounded_up) [[unlikely]]
    return grey_of_rgb_at_half(r, g, b);
  return static_cast<std::uint8_t>(grey);
}

// Greys of `count` pixels of 8-bit samples as a PNG stores them, `channels` to a pixel:
// grey, grey and alpha, RGB or RGBA; the same greys as grey_of_rgba16 gives for them.
void grey_of_png8(const std::uint8_t* samples, std::size_t count, int channels, std::uint8_t* grey);

// Greys of `count` pixels of 16-bit RGBA (host order), taken at their high bytes and laid
// over white; `colour` false takes the red channel as the grey of a grey picture.
void grey_of_rgba16(const std::uint16_t* rgba, std::size_t count, bool colour, std::uint8_t* grey);

// One flag a pixel of 16-bit RGBA, 1 where alpha is 0; false when no pixel is.
bool paper_of_rgba16(const std::uint16_t* rgba, std::size_t count, std::uint8_t* paper);
// The same for 8-bit samples as grey_of_png8 takes them; pixels without alpha are none.
bool paper_of_png8(const std::uint8_t* samples, std::size_t count, int channels, std::uint8_t* paper);

// The reduction of one row of greys by `factor`: every block of `factor` greys (the last one
// perhaps shorter) is added to its column's sum; the first row of a block of rows sets the
// sums instead. The plain loop, and its twin with the blocks of factors 2, 3 and 4 unrolled.
void add_block_sums_plain(const std::uint8_t* grey, std::uint32_t width, std::uint32_t factor, std::uint32_t* sums,
                          bool first_row = false);
void add_block_sums(const std::uint8_t* grey, std::uint32_t width, std::uint32_t factor, std::uint32_t* sums,
                    bool first_row = false);

// The rounded mean of each block of `block_rows` rows; for a bilevel picture, whose sums
// count black pixels, 0 (black) when any pixel of the block is black and 1 otherwise, so
// that no dot and no thin line is lost. The plain division per block, and its twin that
// divides the full blocks by one reciprocal per row.
void block_means_plain(const std::uint32_t* sums, std::uint32_t width, std::uint32_t factor, std::uint32_t block_rows,
                       bool bilevel, std::uint8_t* values);
void block_means(const std::uint32_t* sums, std::uint32_t width, std::uint32_t factor, std::uint32_t block_rows,
                 bool bilevel, std::uint8_t* values);

// Which of the two values of a packed 1-bit sample is black, as the picture says: 0 or 1,
// or, through a palette, both or neither.
struct BitColours {
  bool zero_black = false;
  bool one_black = false;
};
inline constexpr BitColours kZeroIsBlack{true, false};
inline constexpr BitColours kOneIsBlack{false, true};

// One full-resolution row at a time in, work-raster rows out. A bilevel picture becomes
// one bit per pixel (1 white, a grey below 128 black, pad bits `white_bit`), its rows taken
// as greys or packed as they are stored; any other picture 8-bit greys. The buffers are
// allocated once, in the constructor.
class GreyRows {
 public:
  using Sink = std::function<void(const std::uint8_t* row, std::size_t length)>;

  GreyRows(std::uint32_t width, std::uint32_t height, bool bilevel, std::uint8_t white_bit, Sink sink);

  // The smallest whole factor that brings a row of `width` pixels within kRowBufferBytes bytes.
  static std::uint32_t factor_for(std::uint32_t width, bool bilevel);

  std::uint32_t factor() const { return factor_; }
  std::uint32_t out_width() const { return out_width_; }
  std::uint32_t out_rows() const { return out_rows_; }
  std::size_t row_bytes() const { return row_bytes_; }
  bool bilevel() const { return bilevel_; }

  // The next row of the picture, top row first: `width` greys.
  void push(const std::uint8_t* grey);
  // The same for a bilevel picture whose row is `width` packed 1-bit samples, from the top
  // bit of its first byte on, whatever its bits beyond them.
  void push_bits(const std::uint8_t* bits, BitColours colours);
  // The same for a picture with alpha: `paper` one flag a pixel (1: alpha 0), nullptr for a
  // row without a transparent pixel. Without keep_paper() the flags are dropped.
  void push(const std::uint8_t* grey, const std::uint8_t* paper);
  // The transparent pixels of the rows to come go to `mask`, reduced as the greys are.
  void keep_paper(PaperMask& mask);

  // Pictures whose rows arrive in pieces (interlaced): the greys of columns x0, x0 + dx, ...
  // of row y. The first call sets aside a raster of the reduced picture's size; finish()
  // hands it out.
  void place(std::uint32_t y, std::uint32_t x0, std::uint32_t dx, const std::uint8_t* grey, std::uint32_t count);
  // The same with one paper flag a pixel (see push); kept only when nothing is reduced.
  void place(std::uint32_t y, std::uint32_t x0, std::uint32_t dx, const std::uint8_t* grey, const std::uint8_t* paper,
             std::uint32_t count);
  // Only the paper flags of such a piece, for a reader that keeps its greys elsewhere until
  // the picture is whole and then pushes them row by row.
  void place_paper(std::uint32_t y, std::uint32_t x0, std::uint32_t dx, const std::uint8_t* paper, std::uint32_t count);

  // The bytes place() sets aside for the whole picture.
  std::size_t placed_bytes() const;

  // Hands out what is left: the last partial block of rows, or the placed picture.
  void finish();

 private:
  void add_to_sums(const std::uint8_t* grey);
  void emit_sums(std::uint32_t block_rows, const std::uint32_t* sums);
  void emit_ink();
  void emit_row();

  std::uint32_t width_, height_;
  bool bilevel_;
  std::uint8_t white_bit_;
  Sink sink_;
  std::uint32_t factor_, out_width_, out_rows_;
  std::size_t row_bytes_;
  std::uint32_t rows_in_ = 0;       // full-resolution rows pushed
  std::uint32_t rows_in_block_ = 0;
  std::vector<std::uint32_t> sums_;    // per reduced column of a grey picture: sum of greys
  std::vector<std::uint8_t> values_;   // one reduced row of greys, or a bilevel row's 0 black, 1 white
  std::vector<std::uint8_t> packed_;   // the work-raster row
  // A bilevel picture reduced: the ink of the block's rows so far, one bit a pixel (1 =
  // black), and a pushed row of greys packed (1 = white); both up to a multiple of 8 bytes.
  std::vector<std::uint8_t> ink_;
  std::vector<std::uint8_t> bits_;
  RowPacker packer_{1};
  // The placed picture when nothing is reduced: the work-raster rows themselves (1-bit rows
  // with a set bit for white); else one entry per reduced pixel, the block's sum of greys
  // or count of black pixels.
  std::vector<std::uint8_t> placed_values_;
  std::vector<std::uint32_t> placed_sums_;
  std::unique_ptr<PaperRows> paper_;
};

// A picture of full-resolution greys read into `target`: the constructor tells the shape
// (a black-and-white picture's rows refused by their ink as they come), makes the work
// raster, keeps the transparent pixels where the request says and notes a reduction; end()
// finishes the rows and hands the work raster over, never stretched.
class GreyPicture {
 public:
  // `decoder_factor` above 1 says that the decoder has reduced the picture itself, by that
  // factor, to the width and height given; `drawing`, that it draws the picture (see
  // PictureShape).
  GreyPicture(PictureTarget& target, std::uint32_t width, std::uint32_t height, bool bilevel,
              std::uint32_t decoder_factor = 1, bool drawing = false);
  GreyRows& rows() { return rows_; }
  // `drawn_to_size`: the picture is a drawing made at the size the request's drawing scale
  // gave.
  void end(bool drawn_to_size = false);

 private:
  PictureTarget& target_;
  GreyRows rows_;
};

}  // namespace kalmosa
