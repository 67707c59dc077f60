#include "readers/grey_rows.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace kalmosa {

double grey_of_colour(double red, double green, double blue) {
  return ((red * 0.287) + (green * 0.589)) + (blue * 0.114);
}

// Rounds the formula's own result, so a pixel on the half gets the same grey as code that rounds
// grey_of_colour directly, as the GIF colour tables do.
std::uint8_t grey_of_rgb_at_half(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint8_t>(std::round(grey_of_colour(r, g, b)));
}

namespace {

// The greys of `count` RGB pixels by grey_of_rgb's sum, with a flag for each pixel whose sum
// lands exactly on a half, for the formula to decide afterwards. Without a branch in the
// loop, so that the AVX2 build does eight pixels at a time (chosen when the program starts).
[[gnu::target_clones("avx2", "default")]] void rounded_greys_of_rgb(const std::uint8_t* p, std::size_t count,
                                                                     std::uint8_t* grey, std::uint8_t* half) {
  for (std::size_t i = 0; i < count; ++i) {
    // The sum is in thousandths with 500 already added, so the division rounds. A sum of 127500
    // becomes 128000, which gives 128 with no remainder, and a zero remainder is what marks an
    // exact half.
    const std::uint32_t rounded_up = grey_sum_rounded_up(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    const std::uint32_t g = rounded_up / 1000;
    grey[i] = static_cast<std::uint8_t>(g);
    half[i] = g * 1000 == rounded_up;
  }
}

// grey_of_rgb for each pixel of a row of RGB, in blocks of a fixed buffer of flags.
void greys_of_rgb(const std::uint8_t* p, std::size_t count, std::uint8_t* grey) {
  constexpr std::size_t kBlock = 1024;
  std::uint8_t half[kBlock];
  for (std::size_t start = 0; start < count; start += kBlock) {
    const std::size_t n = std::min(kBlock, count - start);
    const std::uint8_t* rgb = p + 3 * start;
    std::uint8_t* out = grey + start;
    rounded_greys_of_rgb(rgb, n, out, half);
    // About one pixel in a thousand.
    const std::uint8_t* end = half + n;
    // The flags are exactly 0 or 1, so memchr can look for the byte 1 and skip long runs of zeros.
    // After a hit on the last flag the remaining length is 0 and the search ends with null.
    for (const std::uint8_t* at = half;
         (at = static_cast<const std::uint8_t*>(std::memchr(at, 1, static_cast<std::size_t>(end - at)))) != nullptr;
         ++at) {
      const auto k = static_cast<std::size_t>(at - half);
      out[k] = grey_of_rgb_at_half(rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2]);
    }
  }
}

}  // namespace

// The channel count sets the layout: 1 is grey, 2 grey and alpha, 3 RGB, and the default is read
// as RGBA. Alpha is applied to each colour before the grey is taken.
void grey_of_png8(const std::uint8_t* p, std::size_t count, int channels, std::uint8_t* grey) {
  switch (channels) {
    case 1:
      std::copy_n(p, count, grey);
      break;
    case 2:
      for (std::size_t i = 0; i < count; ++i, p += 2) grey[i] = over_white(p[0], p[1]);
      break;
    case 3:
      greys_of_rgb(p, count, grey);
      break;
    default:
      for (std::size_t i = 0; i < count; ++i, p += 4)
        grey[i] = grey_of_rgb(over_white(p[0], p[3]), over_white(p[1], p[3]), over_white(p[2], p[3]));
  }
}

// Works on the high byte of each 16-bit sample. Without colour only the first sample and alpha are
// read, so the other two may hold anything.
void grey_of_rgba16(const std::uint16_t* rgba, std::size_t count, bool colour, std::uint8_t* grey) {
  for (std::size_t i = 0; i < count; ++i, rgba += 4) {
    std::uint32_t a = rgba[3] >> 8;
    std::uint8_t r = over_white(rgba[0] >> 8, a);
    if (!colour) {
      grey[i] = r;
      continue;
    }
    grey[i] = grey_of_rgb(r, over_white(rgba[1] >> 8, a), over_white(rgba[2] >> 8, a));
  }
}

bool paper_of_rgba16(const std::uint16_t* rgba, std::size_t count, std::uint8_t* paper) {
  bool any = false;
  for (std::size_t i = 0; i < count; ++i, rgba += 4) {
    // Tests all 16 bits of alpha, unlike the grey, which uses the high byte: an alpha of 0x00FF
    // counts as 0 there but is not paper here.
    paper[i] = rgba[3] == 0;
    any = any || rgba[3] == 0;
  }
  return any;
}

// Fills paper even for layouts without alpha, so the caller can use the flags whatever the result.
// The result says whether the row has a wholly transparent pixel.
bool paper_of_png8(const std::uint8_t* p, std::size_t count, int channels, std::uint8_t* paper) {
  if (channels != 2 && channels != 4) {
    std::fill_n(paper, count, std::uint8_t{0});
    return false;
  }
  const std::size_t alpha = static_cast<std::size_t>(channels) - 1;
  bool any = false;
  for (std::size_t i = 0; i < count; ++i, p += channels) {
    paper[i] = p[alpha] == 0;
    any = any || p[alpha] == 0;
  }
  return any;
}

std::uint32_t GreyRows::factor_for(std::uint32_t width, bool bilevel) {
  const std::uint64_t pixels = bilevel ? std::uint64_t{kRowBufferBytes} * 8 : kRowBufferBytes;
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (width + pixels - 1) / pixels));
}

GreyRows::GreyRows(std::uint32_t width, std::uint32_t height, bool bilevel, std::uint8_t white_bit, Sink sink)
    : width_(width),
      height_(height),
      bilevel_(bilevel),
      white_bit_(white_bit),
      sink_(std::move(sink)),
      factor_(factor_for(width, bilevel)),
      out_width_((width + factor_ - 1) / factor_),
      out_rows_((height + factor_ - 1) / factor_),
      row_bytes_(bilevel ? (out_width_ + 7) / 8 : out_width_) {
  const bool reduced_bits = bilevel && factor_ > 1;
  values_.resize(reduced_bits ? width_ : out_width_);
  packed_.resize(row_bytes_);
  if (reduced_bits) {
    const std::size_t words = (std::size_t{width_} + 63) / 64;
    ink_.assign(8 * words, 0);
    bits_.assign(8 * words, 0);
  } else if (factor_ > 1) {
    sums_.resize(out_width_);
  }
}

void GreyRows::push(const std::uint8_t* grey) {
  if (rows_in_ >= height_) return;
  if (bilevel_ && factor_ > 1) {
    for (std::uint32_t x = 0; x < width_; ++x) values_[x] = grey[x] >= 128;
    packer_.pack(values_.data(), width_, width_, 0, bits_.data(), bits_.size());
    push_bits(bits_.data(), kZeroIsBlack);
    return;
  }
  ++rows_in_;
  if (factor_ == 1) {
    // Greys are the work-raster row as they are.
    if (!bilevel_) {
      sink_(grey, row_bytes_);
      return;
    }
    for (std::uint32_t x = 0; x < width_; ++x) values_[x] = grey[x] >= 128;
    emit_row();
    return;
  }
  add_to_sums(grey);
  if (++rows_in_block_ == factor_) {
    emit_sums(rows_in_block_, sums_.data());
    rows_in_block_ = 0;
  }
}

namespace {

// The ink of a packed byte or word: the bits of the values that are black.
template <typename Bits>
Bits ink_of(Bits bits, BitColours colours) {
  const Bits ones = colours.one_black ? bits : Bits{0};
  const Bits zeros = colours.zero_black ? static_cast<Bits>(~bits) : Bits{0};
  return static_cast<Bits>(ones | zeros);
}

// Eight bytes of a packed row as one word, the first byte on top.
std::uint64_t big_endian_word(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

// Any black pixel of a reduced block makes it black: the ink of a row of `width` pixels
// (packed, 1 = black, from the top bit of byte 0; the bytes up to a multiple of 8 zero)
// reduced by `factor` into `white`, a work-raster row (1 = white) of (width + factor - 1)
// div factor pixels whose bits are all set on entry. A word of ink at a time; a word
// without ink costs one test, and a block with ink one clear bit.
void clear_inked_blocks(const std::uint8_t* ink, std::uint32_t width, std::uint32_t factor, std::uint8_t* white) {
  const std::size_t words = (std::size_t{width} + 63) / 64;
  for (std::size_t k = 0; k < words; ++k) {
    std::uint64_t word = big_endian_word(ink + 8 * k);
    const std::uint64_t start = 64 * std::uint64_t{k};
    while (word != 0) {
      const std::uint64_t x = start + static_cast<std::uint64_t>(std::countl_zero(word));
      const std::uint64_t block = x / factor;
      white[block >> 3] = static_cast<std::uint8_t>(white[block >> 3] & ~(0x80u >> (block & 7)));
      // The rest of this block's pixels in the word change nothing.
      const std::uint64_t next = (block + 1) * factor;
      if (next >= start + 64) break;
      word &= ~std::uint64_t{0} >> (next - start);
    }
  }
}

}  // namespace

void GreyRows::push_bits(const std::uint8_t* bits, BitColours colours) {
  if (rows_in_ >= height_) return;
  ++rows_in_;
  const std::size_t in_bytes = (std::size_t{width_} + 7) / 8;
  if (factor_ == 1) {
    for (std::size_t i = 0; i < in_bytes; ++i) packed_[i] = static_cast<std::uint8_t>(~ink_of(bits[i], colours));
    set_pad_bits(packed_[row_bytes_ - 1], out_width_, white_bit_);
    sink_(packed_.data(), row_bytes_);
    return;
  }
  // The row's ink joins the block's, a word at a time; then its last byte loses the bits
  // beyond the picture.
  const std::size_t words = in_bytes / 8;
  for (std::size_t k = 0; k < words; ++k) {
    std::uint64_t word, block;
    std::memcpy(&word, bits + 8 * k, 8);
    std::memcpy(&block, ink_.data() + 8 * k, 8);
    block |= ink_of(word, colours);
    std::memcpy(ink_.data() + 8 * k, &block, 8);
  }
  for (std::size_t i = 8 * words; i < in_bytes; ++i) ink_[i] = static_cast<std::uint8_t>(ink_[i] | ink_of(bits[i], colours));
  if (const std::uint32_t used = width_ % 8; used != 0)
    ink_[in_bytes - 1] = static_cast<std::uint8_t>(ink_[in_bytes - 1] & (0xFF00u >> used));
  if (++rows_in_block_ == factor_) emit_ink();
}

void GreyRows::emit_ink() {
  std::fill(packed_.begin(), packed_.end(), std::uint8_t{0xFF});
  clear_inked_blocks(ink_.data(), width_, factor_, packed_.data());
  set_pad_bits(packed_[row_bytes_ - 1], out_width_, white_bit_);
  sink_(packed_.data(), row_bytes_);
  std::fill(ink_.begin(), ink_.end(), std::uint8_t{0});
  rows_in_block_ = 0;
}

void GreyRows::push(const std::uint8_t* grey, const std::uint8_t* paper) {
  // The paper goes first because push(grey) advances rows_in_; afterwards the test would fail for
  // the picture's last row.
  if (paper_ && rows_in_ < height_) paper_->push(paper);
  push(grey);
}

// The mask is shrunk by the same factor as the picture so the two stay aligned. Paper handed over
// before this call is lost, as paper_ is still null then.
void GreyRows::keep_paper(PaperMask& mask) { paper_ = std::make_unique<PaperRows>(width_, height_, factor_, mask); }

void add_block_sums_plain(const std::uint8_t* grey, std::uint32_t width, std::uint32_t factor, std::uint32_t* sums,
                          bool first_row) {
  std::uint32_t x = 0;
  for (std::uint32_t out = 0; x < width; ++out) {
    const std::uint32_t end = std::min(width, x + factor);
    std::uint32_t sum = 0;
    for (; x < end; ++x) sum += grey[x];
    sums[out] = first_row ? sum : sums[out] + sum;
  }
}

namespace {

// The full blocks of F pixels; returns how many there were.
template <std::uint32_t F, bool kFirstRow>
std::uint32_t add_full_blocks(const std::uint8_t* grey, std::uint32_t width, std::uint32_t* sums) {
  const std::uint32_t full = width / F;
  for (std::uint32_t out = 0; out < full; ++out, grey += F) {
    std::uint32_t sum = 0;
    for (std::uint32_t k = 0; k < F; ++k) sum += grey[k];
    sums[out] = kFirstRow ? sum : sums[out] + sum;
  }
  return full;
}

template <bool kFirstRow>
std::uint32_t add_full_blocks_of(std::uint32_t factor, const std::uint8_t* grey, std::uint32_t width,
                                 std::uint32_t* sums) {
  switch (factor) {
    case 2: return add_full_blocks<2, kFirstRow>(grey, width, sums);
    case 3: return add_full_blocks<3, kFirstRow>(grey, width, sums);
    case 4: return add_full_blocks<4, kFirstRow>(grey, width, sums);
    default: return 0;
  }
}

}  // namespace

void add_block_sums(const std::uint8_t* grey, std::uint32_t width, std::uint32_t factor, std::uint32_t* sums,
                    bool first_row) {
  const std::uint32_t full = first_row ? add_full_blocks_of<true>(factor, grey, width, sums)
                                       : add_full_blocks_of<false>(factor, grey, width, sums);
  const std::uint32_t done = full * factor;
  add_block_sums_plain(grey + done, width - done, factor, sums + full, first_row);
}

void block_means_plain(const std::uint32_t* sums, std::uint32_t width, std::uint32_t factor, std::uint32_t block_rows,
                       bool bilevel, std::uint8_t* values) {
  const std::uint32_t out_width = (width + factor - 1) / factor;
  for (std::uint32_t out = 0; out < out_width; ++out) {
    const std::uint32_t columns = std::min(factor, width - out * factor);
    const std::uint64_t count = std::uint64_t{columns} * block_rows;
    if (bilevel) {
      values[out] = sums[out] > 0 ? 0 : 1;
    } else {
      values[out] = static_cast<std::uint8_t>((2ull * sums[out] + count) / (2 * count));
    }
  }
}

void block_means(const std::uint32_t* sums, std::uint32_t width, std::uint32_t factor, std::uint32_t block_rows,
                 bool bilevel, std::uint8_t* values) {
  const std::uint64_t count = std::uint64_t{factor} * block_rows;
  // (2s + count) div (2 count) as a product with m = 2^32 div (2 count) + 1, exact while
  // the dividend (at most 511 count) times the divisor stays below 2^32.
  if (bilevel || count >= 2048) {
    block_means_plain(sums, width, factor, block_rows, bilevel, values);
    return;
  }
  const std::uint32_t full = width / factor;
  if ((count & (count - 1)) == 0) {
    // A power of two (factors 2 and 4 over whole blocks of rows): a shift, which the
    // compiler does for many blocks at once.
    const int shift = std::countr_zero(count);
    const auto half = static_cast<std::uint32_t>(count / 2);
    for (std::uint32_t out = 0; out < full; ++out) values[out] = static_cast<std::uint8_t>((sums[out] + half) >> shift);
  } else {
    const std::uint64_t m = (std::uint64_t{1} << 32) / (2 * count) + 1;
    for (std::uint32_t out = 0; out < full; ++out)
      values[out] = static_cast<std::uint8_t>(((2ull * sums[out] + count) * m) >> 32);
  }
  block_means_plain(sums + full, width - full * factor, factor, block_rows, bilevel, values + full);
}

// The first row of a block sets the sums; the others add to them.
void GreyRows::add_to_sums(const std::uint8_t* grey) {
  add_block_sums(grey, width_, factor_, sums_.data(), rows_in_block_ == 0);
}

// The mean of each block, rounded; a bilevel block is black when any of its pixels is.
void GreyRows::emit_sums(std::uint32_t block_rows, const std::uint32_t* sums) {
  block_means(sums, width_, factor_, block_rows, bilevel_, values_.data());
  emit_row();
}

// The sink gets a pointer into a buffer that the next row overwrites, so it must be done with the
// bytes when it returns.
void GreyRows::emit_row() {
  if (!bilevel_) {
    sink_(values_.data(), row_bytes_);
    return;
  }
  packer_.pack(values_.data(), out_width_, out_width_, 0, packed_.data(), row_bytes_);
  set_pad_bits(packed_[row_bytes_ - 1], out_width_, white_bit_);
  sink_(packed_.data(), row_bytes_);
}

// What place allocates: finished rows at a factor of 1, otherwise a 32-bit sum for each output
// pixel.
std::size_t GreyRows::placed_bytes() const {
  return factor_ == 1 ? row_bytes_ * out_rows_ : std::size_t{out_width_} * out_rows_ * sizeof(std::uint32_t);
}

// Puts grey[i] at column x0 + i * dx of source row y, as interlaced passes need: x0 = 4 and dx = 8
// fill columns 4, 12, 20. At a factor of 1 placing a pixel again replaces it, but with sums it
// would count twice, so each pixel may come only once.
void GreyRows::place(std::uint32_t y, std::uint32_t x0, std::uint32_t dx, const std::uint8_t* grey,
                     std::uint32_t count) {
  if (y >= height_) return;
  if (factor_ == 1) {
    if (placed_values_.empty()) placed_values_.assign(placed_bytes(), 0);
    std::uint8_t* row = placed_values_.data() + std::size_t{y} * row_bytes_;
    for (std::uint32_t i = 0, x = x0; i < count && x < width_; ++i, x += dx) {
      if (!bilevel_) {
        row[x] = grey[i];
      } else if (grey[i] >= 128) {
        // The leftmost pixel is the highest bit: column 11 is bit 0x10 of byte 1.
        row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80u >> (x & 7)));
      } else {
        row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] & ~(0x80u >> (x & 7)));
      }
    }
  } else {
    if (placed_sums_.empty()) placed_sums_.assign(std::size_t{out_width_} * out_rows_, 0);
    // Source row 7 and column 10 at a factor of 3 add to output row 2, column 3.
    std::uint32_t* sums = placed_sums_.data() + std::size_t{y / factor_} * out_width_;
    for (std::uint32_t i = 0, x = x0; i < count && x < width_; ++i, x += dx)
      sums[x / factor_] += bilevel_ ? (grey[i] < 128) : grey[i];
  }
}

void GreyRows::place(std::uint32_t y, std::uint32_t x0, std::uint32_t dx, const std::uint8_t* grey,
                     const std::uint8_t* paper, std::uint32_t count) {
  place_paper(y, x0, dx, paper, count);
  place(y, x0, dx, grey, count);
}

void GreyRows::place_paper(std::uint32_t y, std::uint32_t x0, std::uint32_t dx, const std::uint8_t* paper,
                           std::uint32_t count) {
  if (paper_) paper_->place(y, x0, dx, paper, count);
}

void GreyRows::finish() {
  if (paper_) paper_->finish();
  if (!placed_values_.empty()) {
    for (std::uint32_t y = 0; y < out_rows_; ++y) {
      std::uint8_t* row = placed_values_.data() + std::size_t{y} * row_bytes_;
      if (bilevel_) set_pad_bits(row[row_bytes_ - 1], out_width_, white_bit_);
      sink_(row, row_bytes_);
    }
    placed_values_.clear();
  } else if (!placed_sums_.empty()) {
    for (std::uint32_t y = 0; y < out_rows_; ++y)
      emit_sums(std::min(factor_, height_ - y * factor_), placed_sums_.data() + std::size_t{y} * out_width_);
    placed_sums_.clear();
  } else if (rows_in_block_ > 0 && bilevel_) {
    emit_ink();
  } else if (rows_in_block_ > 0) {
    emit_sums(rows_in_block_, sums_.data());
    rows_in_block_ = 0;
  }
}

GreyPicture::GreyPicture(PictureTarget& target, std::uint32_t width, std::uint32_t height, bool bilevel,
                         std::uint32_t decoder_factor, bool drawing)
    : target_(target),
      rows_(width, height, bilevel, target.request().picture.white_bit,
            [&target](const std::uint8_t* row, std::size_t length) { target.put_rows(row, length); }) {
  target_.shape({.width = rows_.out_width(),
                 .rows = rows_.out_rows(),
                 .bilevel = bilevel,
                 .refuse_by_ink = true,
                 .drawing = drawing});
  target_.make_raster(Raster::work);
  // Only halftoning keeps the white dot off paper; a black-and-white picture is not halftoned.
  if (PaperMask* paper = target_.request().paper; paper != nullptr && !bilevel) rows_.keep_paper(*paper);
  const std::uint32_t factor = decoder_factor > 1 ? decoder_factor : rows_.factor();
  // The row buffers hold bytes: eight pixels each of a black-and-white picture.
  const std::string fit = bilevel ? std::to_string(kRowBufferBytes) + " bytes (" +
                                        std::to_string(8 * kRowBufferBytes) + " pixels) a row"
                                  : std::to_string(kRowBufferBytes) + " pixels a row";
  if (factor > 1) target_.note("kalmosa: reducing the picture by 1:" + std::to_string(factor) + " to fit " + fit);
}

void GreyPicture::end(bool drawn_to_size) {
  rows_.finish();
  PictureEnd end =
      work_raster_end(target_.request().picture, static_cast<std::int32_t>(rows_.row_bytes()), rows_.bilevel() ? 1 : 8);
  end.stretch_by_aspect = false;
  end.drawn_to_size = drawn_to_size;
  if (rows_.bilevel()) end.picture.unpadded_width = static_cast<std::int32_t>(rows_.out_width());
  target_.end(end);
}

}  // namespace kalmosa
