// The GIF reader: the GIF87a/GIF89a signature, colour tables turned into grey levels
// scaled by the brightest colour, the blocks before the first image, the LZW decoder with
// its growing code width, and the placement of interlaced rows in a zero-filled work file.
#include <algorithm>
#include <bit>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/dos_file.hpp"
#include "readers/decoders.hpp"
#include "readers/gif_reader.hpp"
#include "readers/grey_rows.hpp"
#include "readers/reader_stop.hpp"
#include "readers/row_packing.hpp"

namespace kalmosa {

namespace {

constexpr std::uint16_t kEmpty = 4098;  // no previous code
// The length of the clear and end codes and of entries not defined yet: longer than any
// row, so that one comparison stops the fast loop at them and at a row's end.
constexpr std::uint16_t kNoString = 0xFFFF;
// A string goes into the row in chunks of this many pixels, a word each.
constexpr std::uint32_t kChunk = 8;
constexpr std::size_t kTableSize = 4097;  // with the spare entry a full table defines
constexpr std::size_t kResetPiece = 512;  // entries made undefined with one fill
// The bytes of the sub-block before that stay in front of the next: more than the bits the
// reader holds between codes come from.
constexpr std::uint32_t kHeld = 8;
// The bits a word read from any bit of the stream holds.
constexpr int kWordBits = 57;
// Every entry's string is an older entry's and a pixel more, or a colour's and a pixel: no
// string is longer than the entries above the clear code plus one.
constexpr std::size_t kLongestString = 4096;
// Past this the next-code counter can neither widen codes nor define entries.
constexpr std::uint32_t kCounterCap = 4098;
// The widening limit of 12-bit codes, which never widen.
constexpr std::uint32_t kNoWidening = 0xFFFFFFFF;

// The counter value past which codes of `width` bits widen.
constexpr std::uint32_t widening_limit(int width) { return width < 12 ? 1u << width : kNoWidening; }

// One code read: the counter moves on to the entry the next code defines, and past the
// limit the codes widen by a bit.
inline void count_code(std::uint32_t& next, int& width, std::uint32_t& limit) {
  if (next < kCounterCap) ++next;
  if (next > limit) {
    ++width;
    limit = widening_limit(width);
  }
}

constexpr std::uint32_t kInterlaceStart[4] = {0, 4, 2, 1};
constexpr std::uint32_t kInterlaceStep[4] = {8, 8, 4, 2};

class GifReader {
 public:
  GifReader(ByteSource& source, PictureTarget& target, bool fast_loop)
      : target_(target),
        white_bit_(target.request().picture.white_bit),
        source_(source),
        in_(source_, window_.data(), window_.size()),
        fast_loop_(fast_loop) {}

  void read() {
    target_.say("Decoding GIF file");
    target_.make_raster(Raster::work);
    read_signature();
    std::uint16_t screen_width = read_word();
    std::uint16_t screen_height = read_word();
    if (screen_width == 640 && screen_height == 350) aspect_ = {3, 4};
    std::uint8_t packed = read_byte();
    bits_ = (packed & 7) + 1;
    read_byte();  // background colour
    read_byte();  // pixel aspect
    if (packed & 0x80) read_colour_table();

    skip_blocks_before_image();

    read_word();  // left
    read_word();  // top
    width_ = read_word();
    height_ = read_word();
    if (width_ != screen_width || height_ != screen_height) target_.say("No fragments supported!");
    packed = read_byte();
    if (packed & 0x80) {
      bits_ = (packed & 7) + 1;
      read_colour_table();
    }
    row_length_ = (width_ * static_cast<std::uint32_t>(bits_) + 7) / 8;
    if (row_length_ > static_cast<std::uint32_t>(kRowBufferBytes)) {
      row_length_ = kRowBufferBytes;
      target_.say("Sorry, had to cut picture to a width of 3000 bytes");
    }
    packer_ = RowPacker(bits_);
    const std::uint32_t stored_width = std::min<std::uint32_t>(width_, row_length_ * 8 / bits_);
    target_.shape({.width = stored_width, .rows = height_, .bilevel = bits_ == 1});
    interlaced_ = (packed & 0x40) != 0;
    if (interlaced_) {
      target_.say("Interlaced mode, loading the image will take more time.");
      std::fill_n(packed_row_.begin(), row_length_, 0);
      write_zero_rows();
      pass_ = 0;
    } else {
      target_.say("Image is loaded sequentially.");
    }

    decode_image();
    PictureEnd end = work_raster_end(target_.request().picture, static_cast<std::int32_t>(row_length_), bits_);
    end.aspect = aspect_;
    target_.end(end);
  }

 private:
  std::uint8_t read_byte() { return in_.byte(); }
  std::uint16_t read_word() { return in_.le_word(PastEnd::stop); }

  void read_signature() {
    char signature[7] = {};
    in_.read(reinterpret_cast<std::uint8_t*>(signature), 3);
    if (std::memcmp(signature, "GIF", 3) != 0) refuse("This file is NOT a gif file!");
    in_.read(reinterpret_cast<std::uint8_t*>(signature) + 3, 3);
    if (std::strcmp(signature, "GIF87a") != 0 && std::strcmp(signature, "GIF89a") != 0)
      refuse("The program only supports version 87a and 89a!");
  }

  // Global and local tables alike; the scale keeps the brightest colour of every table
  // read so far, so a local table is scaled by the brightest colour of both.
  void read_colour_table() {
    const int n = 1 << bits_;
    std::array<std::uint8_t, 768> rgb;
    in_.read(rgb.data(), static_cast<std::size_t>(3 * n));
    for (int i = 0; i < n; ++i) {
      grey_[i] = static_cast<std::uint16_t>(std::round(grey_of_colour(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2])));
      max_grey_seen_ = std::max(max_grey_seen_, grey_[i]);
    }
    for (int i = 0; i < n; ++i) {
      // All colours black: every level stays 0 rather than dividing by zero.
      grey_[i] = max_grey_seen_ == 0
                     ? 0
                     : static_cast<std::uint16_t>(std::round((n - 1) * (static_cast<double>(grey_[i]) / max_grey_seen_)));
    }
  }

  [[noreturn]] static void refuse(const char* line) { stop_reading(PictureProblem::refusal(line)); }
  [[noreturn]] static void ended_before_image() { refuse("file ended while looking for image"); }

  // Sub-blocks that start with size z, up to the terminator.
  void skip_sub_blocks(std::uint8_t z) {
    while (z != 0) {
      in_.read(data_.data(), z + 1u);
      z = data_[z];
      if (in_.at_end()) ended_before_image();
    }
  }

  void skip_blocks_before_image() {
    std::uint8_t b = read_byte();
    while (b != 0x2C) {
      // The introducer is not checked: anything but an image descriptor is an extension.
      std::uint8_t label = read_byte();
      if (label == 0xF9) {
        std::uint8_t z = read_byte();
        in_.read(data_.data(), z + 1u);
      } else if (label == 0xFE) {
        skip_sub_blocks(read_byte());
      } else if (label == 0x01 || label == 0xFF) {
        std::uint8_t z = read_byte();
        in_.read(data_.data(), z);
        skip_sub_blocks(read_byte());
      }
      b = read_byte();
      if (in_.at_end()) ended_before_image();
    }
  }

  // Block-reads a data sub-block of z bytes into the stream, after the last bytes of the one
  // before, from which the bits the reader holds may come. A block cut short by the end of
  // the file gets the end code's low byte after its last byte.
  void load_sub_block(std::uint8_t z) {
    std::memmove(stream_.data(), stream_.data() + block_size_, kHeld);
    std::uint8_t* block = stream_.data() + kHeld;
    std::size_t m = in_.read_some(block, z);
    index_ = 0;
    block_size_ = z;
    if (m != z) {
      block[m] = static_cast<std::uint8_t>(end_code_);
      block_size_ = static_cast<std::uint32_t>(m + 1);
    }
  }

  void read_sub_block() {
    std::uint8_t z = read_byte();
    load_sub_block(z);
    if (z == 0) {
      target_.say("Code zero, proceeding");
      data_ended_ = true;  // from now on the decoder is fed zero bytes
    }
  }

  std::uint16_t next_code() {
    while (valid_bits_ < code_width_) {
      std::uint32_t b = 0;
      if (!data_ended_) {
        b = stream_[kHeld + index_++];
        if (index_ == block_size_) read_sub_block();
      }
      accumulator_ |= b << valid_bits_;
      valid_bits_ += 8;
    }
    auto code = static_cast<std::uint16_t>(accumulator_ & ((1u << code_width_) - 1));
    accumulator_ >>= code_width_;
    valid_bits_ -= code_width_;
    count_code(next_entry_, code_width_, code_limit_);
    return code;
  }

  void reset_table() {
    // An entry is undefined by its length alone; the rest is written when it is defined.
    // Only the entries defined since the last clear code need it (all at the start), in
    // pieces of a kilobyte: a larger fill is one string instruction of the C library, which
    // the instruction counts this reader is measured by take a byte at a time.
    const std::size_t end = std::min<std::size_t>(kTableSize, table_defined_ ? next_entry_ : kTableSize);
    for (std::size_t at = clear_code_; at < end; at += kResetPiece)
      std::fill_n(length_.begin() + at, std::min(kResetPiece, end - at), kNoString);
    table_defined_ = true;
    next_entry_ = end_code_ + 1u;
    code_width_ = code_size_ + 1;
    code_limit_ = widening_limit(code_width_);
    previous_ = kEmpty;
  }

  [[noreturn]] static void mangled() { refuse("Bytes are mangled!"); }

  // Puts the first `length` pixels of string_ (their values) into the rows, a row's share
  // at a time; pixels after the last row belong to no row.
  void put_string(std::size_t length) {
    const std::uint8_t* in = string_.data();
    while (length > 0 && rows_done_ < height_) {
      const std::size_t m = std::min<std::size_t>(length, width_ - column_);
      const std::size_t stored = column_ < static_cast<std::uint32_t>(kRowBufferBytes)
                                     ? std::min<std::size_t>(m, kRowBufferBytes - column_)
                                     : 0;
      std::memcpy(row_out() + column_, in, stored);
      in += m;
      length -= m;
      column_ += static_cast<std::uint32_t>(m);
      if (column_ == width_) {
        pack_row();
        store_row();
      }
    }
  }

  // The value of the first pixel of a code's string: the first byte of its first chunk.
  std::uint8_t first_value_of(std::size_t code) const {
    while (length_[code] > kChunk) code = chunk_before_[code];
    return static_cast<std::uint8_t>(chunk_[code]);
  }

  void decode_image() {
    code_size_ = read_byte();
    // Wider codes than 12 bits have no room in the tables.
    if (code_size_ > 11) mangled();
    clear_code_ = static_cast<std::uint16_t>(1u << code_size_);
    end_code_ = static_cast<std::uint16_t>(clear_code_ + 1);
    direct_ = bits_ == 8;
    std::fill_n(length_.begin(), clear_code_, std::uint16_t{1});
    for (int v = 0; v < 256; ++v) pixel_value_[v] = value_of_index(static_cast<std::uint16_t>(v));
    // A colour's own entry, the first chunk of every string that starts with it.
    for (std::uint32_t v = 0; v < clear_code_; ++v) chunk_[v] = pixel_value_[static_cast<std::uint8_t>(v)];
    reset_table();
    column_ = 0;
    valid_bits_ = 0;
    accumulator_ = 0;

    std::uint8_t z = read_byte();
    if (z == 0) stop_reading(PictureProblem::silent_refusal());
    load_sub_block(z);

    // A picture without columns never completes a row.
    while (width_ > 0 && rows_done_ < height_) {
      if (data_ended_ && accumulator_ == 0) {
        finish_with_colour_zero();
        break;
      }
      if (fast_loop_) decode_plain_codes();
      std::uint16_t code = next_code();
      if (code == end_code_) {
        target_.say("End of code before gif image completed!");
        break;
      }
      if (code == clear_code_) {
        reset_table();
        continue;
      }
      // The entry this code defines; past 4095 the table is full.
      const std::uint32_t entry = next_entry_ - 2;
      std::uint8_t first_value;
      if (code < clear_code_) {
        put_pixel(code);
        first_value = pixel_value_[static_cast<std::uint8_t>(code)];
      } else {
        if (length_[code] == kNoString) {
          // Only the entry being defined may be used before it exists (KwKwK): the previous
          // string and its own first pixel.
          if (entry != code || previous_ == kEmpty) mangled();
          define_entry(entry, previous_, first_value_of(previous_), string_length(previous_));
        }
        const std::size_t length = length_[code];
        first_value = static_cast<std::uint8_t>(store_string(string_.data(), code, length));
        put_string(length);
      }
      if (previous_ != kEmpty) define_entry(entry, previous_, first_value, string_length(previous_));
      previous_ = code;
    }
  }

  std::uint32_t string_length(std::uint16_t code) const { return code < clear_code_ ? 1 : length_[code]; }

  // The entry a code defines: the previous code's string and the first pixel of this
  // one's, given by its value. A full table defines nothing more until the next clear code:
  // its codes define the spare entry after the last, which no code reaches.
  void define_entry(std::size_t entry, std::size_t previous, std::uint8_t first_value, std::size_t previous_length) {
    length_[entry] = static_cast<std::uint16_t>(previous_length + 1);
    // Its last chunk: the previous string's with the pixel added, or, when that one is
    // full, the pixel alone.
    const std::size_t filled = previous_length % kChunk;
    if (filled != 0) {
      chunk_[entry] = chunk_[previous] | std::uint64_t{first_value} << (8 * filled);
      chunk_before_[entry] = chunk_before_[previous];
    } else {
      chunk_[entry] = first_value;
      chunk_before_[entry] = static_cast<std::uint16_t>(previous);
    }
  }

  // Stores a chunk's eight bytes, its first pixel first.
  static void store_chunk(std::uint8_t* at, std::uint64_t chunk) {
    if constexpr (std::endian::native == std::endian::big) chunk = __builtin_bswap64(chunk);
    std::memcpy(at, &chunk, kChunk);
  }

  // Stores the `length` pixels of a code's string at `p`, from its end, a chunk at a time:
  // its last chunk (1 to 8 pixels; up to 7 bytes after the string's end are overwritten
  // too), then the full chunks of the entries it grew from. Returns the first chunk, whose
  // first byte is the string's first pixel.
  std::uint64_t store_string(std::uint8_t* p, std::size_t code, std::size_t length) const {
    std::size_t at = (length - 1) & ~std::size_t{kChunk - 1};
    std::uint64_t chunk = chunk_[code];
    store_chunk(p + at, chunk);
    while (at > 0) {
      code = chunk_before_[code];
      at -= kChunk;
      chunk = chunk_[code];
      store_chunk(p + at, chunk);
    }
    return chunk;
  }

  // Decodes codes for as long as each is a plain one: its bits lie in the current
  // sub-block without using it up, it is a colour or a defined entry, and its string ends
  // before the row's last pixel, inside the 3000 stored ones or wholly beyond them. The
  // string is written straight into the row from its end, or, beyond the stored pixels,
  // where no row reads it, since only its first pixel counts, for the entry it defines.
  // Stops before the first other code, which the general loop then reads.
  void decode_plain_codes() {
    // The first code after a clear code defines nothing; the general loop takes it. Codes
    // of more than 8 bits may have colours beyond the 256 values; the general loop gives
    // them their values.
    if (data_ended_ || rows_done_ >= height_ || previous_ == kEmpty || clear_code_ > 256) return;
    constexpr auto kStored = static_cast<std::uint32_t>(kRowBufferBytes);
    // Where the strings go, up to where: into the row, ending before its last pixel and
    // within the stored ones; once past those, where no row reads them. A string from
    // inside the stored pixels to beyond them is the general loop's.
    PlainCodes run;
    if (column_ < kStored) {
      run.out = row_out() + column_;
      run.limit = row_out() + std::min(width_ - 1, kStored);
    } else {
      run.out = unstored_.data() + (column_ - kStored);
      run.limit = unstored_.data() + (width_ - 1 - kStored);
    }
    std::uint8_t* const out0 = run.out;
    // The bits by their place in the stream, where the bits held lie just before the next
    // byte to take. A code may not use the sub-block's last byte, since taking that one
    // reads the next sub-block: the bits end before it.
    const std::uint64_t first_bit = 8 * (std::uint64_t{kHeld} + index_) - static_cast<std::uint64_t>(valid_bits_);
    std::uint64_t bit_end = 8 * (std::uint64_t{kHeld} + block_size_ - 1);
    run.bit = first_bit;
    bool moved_on = false;  // into a sub-block after the one the loop began in
    run.previous = previous_;
    run.previous_length = string_length(previous_);
    int width = code_width_;
    std::uint32_t limit = code_limit_;
    std::uint32_t next = next_entry_;
    // Runs of codes between the changes of the code width and the end of counting, so that
    // no code checks for them; each as long as the sub-block has bits for.
    for (;;) {
      const bool counting = next < kCounterCap;
      const std::uint64_t codes = width < 12 ? limit + 1 - next : counting ? kCounterCap - next : ~std::uint64_t{0};
      const std::uint64_t fit = run.bit < bit_end ? (bit_end - run.bit) / static_cast<std::uint64_t>(width) : 0;
      const std::uint64_t n = std::min(codes, fit);
      const std::uint64_t bit_stop = run.bit + n * static_cast<std::uint64_t>(width);
      // The entry the next code defines: one after another, or, once the table is full,
      // the spare one.
      run.entry = counting ? next - 1 : kCounterCap - 2;
      const bool plain = counting ? plain_codes<true>(run, bit_stop, width) : plain_codes<false>(run, bit_stop, width);
      if (counting) next = run.entry + 1;
      if (!plain) break;
      // A run that ran its length: the codes widen after its last one (counting stops at
      // 12 bits).
      if (n == codes && width < 12) limit = widening_limit(++width);
      if (n == fit) {
        // The next code takes the sub-block's last byte, and with it the general reader
        // reads the next sub-block. Unless that is the terminator (or its size not yet in
        // the window), it is read here, behind the bits still held, and the codes go on.
        if (in_.peek() <= 0) break;
        const std::uint64_t held = 8 * (std::uint64_t{kHeld} + block_size_) - run.bit;
        load_sub_block(read_byte());
        run.bit = 8 * std::uint64_t{kHeld} - held;
        bit_end = 8 * (std::uint64_t{kHeld} + block_size_ - 1);
        moved_on = true;
      }
    }
    // The bytes the general reader would have taken for these bits, and the bits of them
    // still held.
    const std::uint64_t bit = run.bit;
    if (bit != first_bit || moved_on) {
      const std::uint64_t taken = std::max<std::uint64_t>(std::uint64_t{kHeld} + index_, (bit + 7) / 8);
      index_ = static_cast<std::uint32_t>(taken - kHeld);
      valid_bits_ = static_cast<int>(8 * taken - bit);
      accumulator_ = static_cast<std::uint32_t>(stream_bits(bit) & ((1u << valid_bits_) - 1));
    }
    code_width_ = width;
    code_limit_ = limit;
    next_entry_ = next;
    previous_ = static_cast<std::uint16_t>(run.previous);
    column_ += static_cast<std::uint32_t>(run.out - out0);
  }

  // The fast loop's state as it goes from code to code.
  struct PlainCodes {
    std::uint64_t bit = 0;       // the place in the stream of the next code's bits
    std::uint8_t* out = nullptr;  // where the next string goes
    const std::uint8_t* limit = nullptr;  // where no string may end beyond
    std::uint32_t entry = 0;     // the entry the next code defines
    std::uint32_t previous = 0;
    std::uint32_t previous_length = 0;
  };

  // The next 57 bits of the stream from bit `bit` on (the low bit first).
  std::uint64_t stream_bits(std::uint64_t bit) const {
    std::uint64_t word;
    std::memcpy(&word, stream_.data() + (bit >> 3), sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word >> (bit & 7);
  }

  // Plain codes of `width` bits up to bit `bit_stop`, each defining the entry after the
  // one before when counting, else the spare entry; false at the first code that is not
  // plain, which is left unread. The usual widths have loops of their own, with the width
  // a constant.
  template <bool kCounting>
  bool plain_codes(PlainCodes& run, std::uint64_t bit_stop, int width) {
    switch (width) {
      case 3: return plain_codes_of<kCounting, 3>(run, bit_stop, width);
      case 4: return plain_codes_of<kCounting, 4>(run, bit_stop, width);
      case 5: return plain_codes_of<kCounting, 5>(run, bit_stop, width);
      case 6: return plain_codes_of<kCounting, 6>(run, bit_stop, width);
      case 7: return plain_codes_of<kCounting, 7>(run, bit_stop, width);
      case 8: return plain_codes_of<kCounting, 8>(run, bit_stop, width);
      case 9: return plain_codes_of<kCounting, 9>(run, bit_stop, width);
      case 10: return plain_codes_of<kCounting, 10>(run, bit_stop, width);
      case 11: return plain_codes_of<kCounting, 11>(run, bit_stop, width);
      case 12: return plain_codes_of<kCounting, 12>(run, bit_stop, width);
      default: return plain_codes_of<kCounting, 0>(run, bit_stop, width);
    }
  }

  // The same for codes of kWidth bits, or of `width` when kWidth is 0. A word read from the
  // stream holds several codes of a constant width, taken one after another from it.
  template <bool kCounting, int kWidth>
  [[gnu::noinline]] bool plain_codes_of(PlainCodes& run, std::uint64_t bit_stop, int width) {
    const std::uint64_t code_bits = kWidth != 0 ? kWidth : static_cast<std::uint64_t>(width);
    constexpr int kPerWord = kWidth != 0 ? kWordBits / kWidth : 1;
    const std::uint64_t mask = (std::uint64_t{1} << code_bits) - 1;
    std::uint64_t bit = run.bit;
    std::uint8_t* p = run.out;
    // The pixels up to the last a string may end at.
    auto room = static_cast<std::uint64_t>(run.limit - p);
    std::uint64_t entry = run.entry;
    std::uint64_t previous = run.previous;
    std::uint64_t previous_length = run.previous_length;
    // One code; false, with nothing done, when it is not plain.
    auto take = [&](std::uint64_t code) {
      // kNoString for the clear and end codes and for entries not defined yet.
      const std::uint64_t len = length_[code];
      if (len > room) return false;
      room -= len;
      // The bytes past the string's end are overwritten by the strings after it or lie past
      // the row. Most strings of a photograph are one chunk.
      std::uint8_t first;
      if (len <= kChunk) [[likely]] {
        const std::uint64_t chunk = chunk_[code];
        store_chunk(p, chunk);
        first = static_cast<std::uint8_t>(chunk);
      } else {
        store_string(p, code, len);
        first = *p;
      }
      define_entry(entry, previous, first, previous_length);
      if constexpr (kCounting) ++entry;
      p += len;
      previous = code;
      previous_length = len;
      return true;
    };
    bool plain = true;
    while (bit_stop - bit >= kPerWord * code_bits) {
      const std::uint64_t word = stream_bits(bit);
#pragma GCC unroll 16
      for (int k = 0; k < kPerWord; ++k) {
        if (!take((word >> (static_cast<std::uint64_t>(k) * code_bits)) & mask)) {
          bit += static_cast<std::uint64_t>(k) * code_bits;
          plain = false;
          break;
        }
      }
      if (!plain) break;
      bit += kPerWord * code_bits;
    }
    while (plain && bit != bit_stop) {
      plain = take(stream_bits(bit) & mask);
      if (plain) bit += code_bits;
    }
    run.bit = bit;
    run.out = p;
    run.entry = static_cast<std::uint32_t>(entry);
    run.previous = static_cast<std::uint32_t>(previous);
    run.previous_length = static_cast<std::uint32_t>(previous_length);
    return plain;
  }

  // After the data has run out every further code is 0, a pixel of colour 0; the rows
  // still missing are filled with it without decoding each code.
  void finish_with_colour_zero() {
    while (column_ != 0 && rows_done_ < height_) put_pixel(0);
    if (rows_done_ >= height_) return;
    std::fill_n(row_out(), std::min<std::uint32_t>(width_, kRowBufferBytes), value_of_index(0));
    pack_row();
    while (rows_done_ < height_) store_row();
  }

  std::uint8_t grey_of_index(std::uint16_t index) const {
    return index < grey_.size() ? static_cast<std::uint8_t>(grey_[index]) : 0;
  }

  // What a pixel of colour `index` puts into the row being collected: its grey, which with
  // 8-bit samples (which need no packing) is the finished byte.
  std::uint8_t value_of_index(std::uint16_t index) const { return grey_of_index(index); }
  std::uint8_t* row_out() { return direct_ ? packed_row_.data() : pixels_.data(); }

  void put_pixel(std::uint16_t index) {
    // Pixels after the last row belong to no row.
    if (rows_done_ >= height_) return;
    if (column_ < static_cast<std::uint32_t>(kRowBufferBytes)) row_out()[column_] = value_of_index(index);
    ++column_;
    if (column_ == width_) {
      pack_row();
      store_row();
    }
  }

  // Packs the row's pixels into samples of bits_ bits. Only the first 3000 pixels have
  // room in pixels_; the pixels beyond them, up to the end of the row written, are white.
  void pack_row() {
    // With one byte per pixel the row is at most 3000 pixels and each has put its byte.
    if (direct_) return;
    const std::uint32_t pixels_in_row = std::min<std::uint32_t>(width_, (row_length_ * 8 + bits_ - 1) / bits_);
    const std::uint32_t stored = std::min<std::uint32_t>(pixels_in_row, kRowBufferBytes);
    const auto white = static_cast<std::uint8_t>(bits_ == 1 ? white_bit_ : (1u << bits_) - 1);
    packer_.pack(pixels_.data(), stored, pixels_in_row, white, packed_row_.data(), row_length_);
    if (bits_ == 1) set_pad_bits(packed_row_[row_length_ - 1], width_, white_bit_);
  }

  void write_zero_rows() {
    for (std::uint32_t y = 0; y < height_; ++y) target_.put_rows(packed_row_.data(), row_length_);
  }

  void store_row() {
    if (interlaced_) {
      target_.put_row_at(row_, packed_row_.data(), row_length_);
    } else {
      target_.put_rows(packed_row_.data(), row_length_);
    }
    ++rows_done_;
    column_ = 0;
    if (interlaced_) next_interlaced_row();
  }

  void next_interlaced_row() {
    row_ += kInterlaceStep[pass_];
    while (row_ >= height_) {
      if (++pass_ > 3) return;  // every pass done
      row_ = kInterlaceStart[pass_];
    }
  }

  PictureTarget& target_;
  const std::uint8_t white_bit_;
  StoppingSource source_;
  // The file read a block at a time, straight into the window; the header fields and the
  // block structure are taken from it byte by byte, the data sub-blocks whole.
  std::array<std::uint8_t, kBlockBytes> window_;
  ByteReader in_;
  const bool fast_loop_;  // off: every code goes through the general loop
  PixelAspect aspect_;
  // The blocks skipped before the image.
  RowBuffer data_{};
  // The data sub-block being decoded, after the last kHeld bytes of the one before, and room
  // for a word read from its last byte.
  std::array<std::uint8_t, kHeld + 255 + 8> stream_{};

  std::array<std::uint16_t, 256> grey_{};  // entries no table sets stay 0
  std::uint16_t max_grey_seen_ = 0;
  int bits_ = 1;

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t row_length_ = 0;
  bool interlaced_ = false;
  RowPacker packer_{8};

  std::uint8_t code_size_ = 0;
  std::uint16_t clear_code_ = 0;
  std::uint16_t end_code_ = 0;
  int code_width_ = 0;
  std::uint32_t code_limit_ = 0;  // the counter value past which codes widen
  std::uint32_t next_entry_ = 0;
  std::uint16_t previous_ = kEmpty;
  bool table_defined_ = false;  // the lengths were made undefined once
  // Each string as chunks of eight pixels from its start: the last chunk's pixels (1 to 8,
  // the first in the lowest byte), and the entry that holds the string before them (whose
  // last chunk is full), so that a string goes into the row a word at a time. The pixels
  // are the values they put into the row: the palette is applied once, to a colour's own
  // entry, not per pixel.
  std::array<std::uint64_t, kTableSize> chunk_{};
  std::array<std::uint16_t, kTableSize> chunk_before_{};
  // Pixels of a code's string: 1 for a colour, kNoString for the clear and end codes and
  // the entries not defined since the last clear code.
  std::array<std::uint16_t, kTableSize> length_{};
  bool direct_ = false;
  std::array<std::uint8_t, 256> pixel_value_{};
  // The string of a code the general loop takes, in order; a chunk stored whole may reach
  // kChunk bytes past its end.
  std::array<std::uint8_t, kLongestString + kChunk> string_{};

  std::uint32_t accumulator_ = 0;
  int valid_bits_ = 0;
  std::uint32_t block_size_ = 0;
  std::uint32_t index_ = 0;
  bool data_ended_ = false;

  std::uint32_t column_ = 0;
  // The greys of the row being decoded; a chunk stored whole may reach kChunk bytes past
  // the string's end.
  std::array<std::uint8_t, kRowBufferBytes + kChunk> pixels_{};
  // Where the fast loop puts the pixels of a wide row beyond the stored ones, which no
  // row keeps (up to the widest row a GIF can have).
  std::array<std::uint8_t, 65536 - kRowBufferBytes + kChunk> unstored_;
  std::array<std::uint8_t, kRowBufferBytes + kChunk> packed_row_{};
  std::uint32_t rows_done_ = 0;
  std::uint32_t row_ = 0;
  int pass_ = 0;
};

PictureProblem read_gif(ByteSource& source, PictureTarget& target, bool fast_loop) {
  // The code tables and the row of the reader live on the heap for the reader's run.
  auto reader = std::make_unique<GifReader>(source, target, fast_loop);
  return read_until_stopped([&reader] { reader->read(); });
}

}  // namespace

PictureProblem decode_gif(ByteSource& source, PictureTarget& target) { return read_gif(source, target, true); }

PictureProblem decode_gif_general_only(ByteSource& source, PictureTarget& target) {
  return read_gif(source, target, false);
}

const char* gif_signature(const std::uint8_t* b, std::size_t count) {
  return count >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0) ? "gif" : nullptr;
}

}  // namespace kalmosa
