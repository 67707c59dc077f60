#include "fonts/pk_runs.hpp"

#include <bit>
#include <cstring>

namespace kalmosa {

namespace {

// Runs below this cost two nybbles at dyn_f 0 and move the cost by one at one dyn_f; they
// are tallied and added up at the end.
constexpr std::int32_t kShortRun = 209;
constexpr std::int32_t kLongestListedRun = 32767;

// The B bytes of each raster row as 64-bit words, the first pixel at the top of the first
// word; bytes beyond B read as 0. The words before the last are whole; the last, when
// partial, is one load of 4 or 8 bytes where the row's stride has room for it.
class RowWords {
 public:
  explicit RowWords(const RasterView& r) {
    const std::int64_t used_bytes = (r.width + 7) / 8;
    const std::int64_t count = (used_bytes + 7) / 8;
    lead_ = count > 0 ? count - 1 : 0;
    const std::int64_t at = 8 * lead_;
    const int last_bytes = static_cast<int>(used_bytes - at);
    last_load_ = last_bytes == 8 || at + 8 <= r.stride ? 8 : last_bytes <= 4 && at + 4 <= r.stride ? 4 : 1;
    last_bytes_ = last_bytes;
    last_mask_ = last_bytes <= 0 ? 0 : ~std::uint64_t{0} << (64 - 8 * last_bytes);
    // The last word of a black row: every pixel set, the bits after the width clear.
    const auto last_black = static_cast<std::uint64_t>(256 - (1 << (7 - (r.width + 7) % 8)));
    if (last_bytes > 0)
      black_last_ =
          (last_bytes > 1 ? ~std::uint64_t{0} << (72 - 8 * last_bytes) : 0) | last_black << (64 - 8 * last_bytes);
  }

  std::int64_t lead() const { return lead_; }  // the whole words before the last

  std::uint64_t word(const std::uint8_t* row, std::int64_t k) const { return big_endian(row + 8 * k); }

  int last_load() const { return last_load_; }

  template <int Load>
  std::uint64_t last(const std::uint8_t* row) const {
    const std::uint8_t* p = row + 8 * lead_;
    std::uint64_t word = 0;
    if constexpr (Load == 8) {
      word = big_endian(p);
    } else if constexpr (Load == 4) {
      std::uint32_t four;
      std::memcpy(&four, p, 4);
      if constexpr (std::endian::native == std::endian::little) four = __builtin_bswap32(four);
      word = std::uint64_t{four} << 32;
    } else {
      for (int b = 0; b < last_bytes_; ++b) word |= std::uint64_t{p[b]} << (56 - 8 * b);
    }
    return word & last_mask_;
  }

  std::uint64_t last(const std::uint8_t* row) const {
    return last_load_ == 8 ? last<8>(row) : last_load_ == 4 ? last<4>(row) : last<1>(row);
  }

  // Word k, whole or last.
  std::uint64_t operator()(const std::uint8_t* row, std::int64_t k) const {
    return k < lead_ ? word(row, k) : last(row);
  }

  // The row is all white or all black, its B bytes compared whole.
  bool one_colour(const std::uint8_t* row) const {
    bool white = true, black = true;
    for (std::int64_t k = 0; k < lead_ && (white || black); ++k) {
      const std::uint64_t x = word(row, k);
      white = white && x == 0;
      black = black && x == ~std::uint64_t{0};
    }
    const std::uint64_t x = last(row);
    return (white && x == 0) || (black && x == black_last_);
  }

  template <int Load>
  bool equal(const std::uint8_t* a, const std::uint8_t* b) const {
    for (std::int64_t k = 0; k < lead_; ++k)
      if (word(a, k) != word(b, k)) return false;
    return last<Load>(a) == last<Load>(b);
  }
  bool equal(const std::uint8_t* a, const std::uint8_t* b) const {
    return last_load_ == 8 ? equal<8>(a, b) : last_load_ == 4 ? equal<4>(a, b) : equal<1>(a, b);
  }

 private:
  static std::uint64_t big_endian(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }

  std::int64_t lead_ = 0;
  int last_bytes_ = 0;  // bytes of the last word that hold pixels, 1 to 8
  int last_load_ = 8;   // bytes loaded for it: 8, 4 or 1 (byte by byte)
  std::uint64_t last_mask_ = 0;
  std::uint64_t black_last_ = 0;
};

}  // namespace

void count_list_entry(std::int32_t j, RunCensus& census) {
  if (j == 0) return;
  if (j == -1) {
    census.cost += 1;
    return;
  }
  if (j < 0) {
    census.cost += 1;
    j = -j;
  }
  if (j < kShortRun) {
    census.cost += 2;
  } else {
    for (std::int32_t k = j - 193; k >= 16; k /= 16) census.cost += 2;
    census.cost += 1;
  }
  if (j < 14) {
    census.change[j] -= 1;
  } else if (j < kShortRun) {
    census.change[(223 - j) / 15] += 1;
  } else {
    std::int64_t k = 16;
    while (k * 16 < j + 3) k *= 16;
    if (j - k <= 192) census.change[(207 - j + k) / 15] += 2;
  }
}

void find_repeated_rows(const RasterView& r, std::uint16_t* entries) {
  const RowWords words(r);
  for (std::int64_t i = 0; i < r.height; ++i) {
    const std::uint8_t* row = r.data + i * r.stride;
    entries[i] = i + 1 != r.height && !words.one_colour(row) && words.equal(row, row + r.stride) ? 1 : 0;
  }
  for (std::int64_t i = 0; i < r.height;) {
    std::int64_t j = i;
    while (entries[j] == 1) ++j;
    entries[i] = static_cast<std::uint16_t>(j - i);
    i = j + 1;
  }
  entries[r.height] = 0;
}

namespace {

// The count for one way of loading the last word of a row (RowWords::last_load), so that
// the loop holds no test of it.
template <int LastLoad>
inline std::int64_t count_entries(const RasterView& r, const RowWords& words, std::int64_t limit) {
  const std::int64_t lead = words.lead();
  // The pixels of the last word; bits past the width are cut.
  const int last_pixels = static_cast<int>(r.width - 64 * lead);
  const std::uint64_t last_mask = ~std::uint64_t{0} << (64 - last_pixels);
  const std::uint8_t* const end = r.data + r.height * r.stride;
  std::uint64_t last_pixel = 0;  // the pixel before the next one, white at the start
  std::int64_t entries = 0;
  for (const std::uint8_t* row = r.data; row != end && entries <= limit;) {
    // A 1 wherever a pixel differs from the one before it.
    std::int64_t changes = 0;
    for (std::int64_t k = 0; k < lead; ++k) {
      const std::uint64_t x = words.word(row, k);
      changes += std::popcount(x ^ ((x >> 1) | (last_pixel << 63)));
      last_pixel = x & 1;
    }
    const std::uint64_t x = words.last<LastLoad>(row);
    changes += std::popcount((x ^ ((x >> 1) | (last_pixel << 63))) & last_mask);
    last_pixel = (x >> (64 - last_pixels)) & 1;
    entries += changes;
    const std::uint8_t* next = row + r.stride;
    // A row of one colour changes nowhere but maybe at its first pixel; it is never
    // repeated. The rows equal to another that follow it are one repeat count.
    if (next != end && (changes > 1 || !words.one_colour(row)) && words.equal<LastLoad>(row, next)) {
      ++entries;
      next += r.stride;
      while (next != end && words.equal<LastLoad>(row, next)) next += r.stride;
    }
    row = next;
  }
  return entries;
}

}  // namespace

// Counted a word at a time; with the processor's own population count where it has one.
[[gnu::target_clones("popcnt", "default")]]
std::int64_t count_list_entries(const RasterView& r, std::int64_t limit) {
  if (r.width <= 0 || r.height <= 0) return 0;
  const RowWords words(r);
  switch (words.last_load()) {
    case 8: return count_entries<8>(r, words, limit);
    case 4: return count_entries<4>(r, words, limit);
    default: return count_entries<1>(r, words, limit);
  }
}

void take_run_census(const RasterView& r, const std::uint16_t* row_entries, RunCensus& census,
                     std::int64_t entry_limit) {
  std::array<std::uint32_t, kShortRun> tally{};
  const RowWords words(r);
  bool black = false;
  std::int64_t count = 0;
  auto end_run = [&]() {
    ++census.entries;
    if (count < kShortRun) {
      ++tally[count];
    } else {
      if (count > kLongestListedRun) ++census.long_runs;
      count_list_entry(static_cast<std::int32_t>(count), census);
    }
  };
  for (std::int64_t e = 0; e < r.height;) {
    const std::int32_t repeat = row_entries[e];
    if (repeat > 0) {
      ++census.entries;
      count_list_entry(-repeat, census);
    }
    const std::uint8_t* row = r.data + (e + repeat) * r.stride;
    e += repeat + 1;
    for (std::int64_t bit = 0; bit < r.width; bit += 64) {
      std::uint64_t x = words(row, bit / 64);
      std::int64_t left = r.width - bit < 64 ? r.width - bit : 64;
      for (;;) {
        // The pixels of the current colour at the top become zeros.
        const int same = std::countl_zero(black ? ~x : x);
        if (same >= left) {
          count += left;
          break;
        }
        count += same;
        end_run();
        count = 0;
        black = !black;
        x <<= same;
        left -= same;
      }
    }
    if (census.entries > entry_limit) {
      census.stopped = true;
      return;
    }
  }
  end_run();
  // The first run is empty when the raster starts black; it costs nothing.
  tally[0] = 0;
  for (std::int32_t j = 1; j < kShortRun; ++j) {
    const std::int64_t n = tally[j];
    census.cost += 2 * n;
    if (j < 14)
      census.change[j] -= n;
    else
      census.change[(223 - j) / 15] += n;
  }
}

void copy_raw_bitmap(const RasterView& r, std::uint8_t* out) {
  // Held apart from `r`, which the writes to `out` could otherwise change.
  const std::uint8_t* const data = r.data;
  const std::int64_t height = r.height;
  const std::int64_t stride = r.stride;
  const std::int64_t used_bytes = (r.width + 7) / 8;
  if (r.width % 8 == 0) {
    for (std::int64_t i = 0; i < height; ++i) std::memcpy(out + i * used_bytes, data + i * stride, used_bytes);
    return;
  }
  std::uint64_t held = 0;
  int held_bits = 0;
  const std::int64_t last = used_bytes - 1;
  const int last_bits = static_cast<int>(r.width - 8 * last);
  for (std::int64_t i = 0; i < height; ++i) {
    const std::uint8_t* row = data + i * stride;
    for (std::int64_t b = 0; b < last; ++b) {
      held = (held << 8) | row[b];
      *out++ = static_cast<std::uint8_t>(held >> held_bits);
    }
    held = (held << last_bits) | (row[last] >> (8 - last_bits));
    held_bits += last_bits;
    if (held_bits >= 8) {
      held_bits -= 8;
      *out++ = static_cast<std::uint8_t>(held >> held_bits);
    }
  }
  if (held_bits > 0) *out = static_cast<std::uint8_t>(held << (8 - held_bits));
}

}  // namespace kalmosa
