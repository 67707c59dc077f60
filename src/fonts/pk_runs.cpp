#include "fonts/pk_runs.hpp"

#include <bit>
#include <cstring>

namespace kalmosa {

namespace {

// Runs below this cost two nybbles at dyn_f 0 and move the cost by one at one dyn_f; they
// are tallied and added up at the end.
constexpr std::int32_t kShortRun = 209;
constexpr std::int32_t kLongestListedRun = 32767;

// Up to 8 bytes of a row from `byte` on, the first at the top; missing bytes are 0.
std::uint64_t load_bits(const std::uint8_t* row, std::int64_t byte, std::int64_t used_bytes) {
  if (byte + 8 <= used_bytes) {
    std::uint64_t word;
    std::memcpy(&word, row + byte, 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word;
  }
  std::uint64_t word = 0;
  for (int k = 0; byte + k < used_bytes; ++k) word |= std::uint64_t{row[byte + k]} << (56 - 8 * k);
  return word;
}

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

// Counted a word at a time; with the processor's own population count where it has one.
[[gnu::target_clones("popcnt", "default")]]
std::int64_t count_list_entries(const RasterView& r, const std::uint16_t* row_entries, std::int64_t limit) {
  const std::int64_t used_bytes = (r.width + 7) / 8;
  std::uint64_t last_pixel = 0;  // the pixel before the next one, white at the start
  std::int64_t entries = 0;
  for (std::int64_t e = 0; e < r.height && entries <= limit;) {
    const std::int32_t repeat = row_entries[e];
    entries += repeat > 0;
    const std::uint8_t* row = r.data + (e + repeat) * r.stride;
    e += repeat + 1;
    for (std::int64_t bit = 0; bit < r.width; bit += 64) {
      const std::uint64_t x = load_bits(row, bit / 8, used_bytes);
      const std::int64_t left = r.width - bit < 64 ? r.width - bit : 64;
      // A 1 wherever a pixel differs from the one before it; bits past the width are cut.
      std::uint64_t changes = x ^ ((x >> 1) | (last_pixel << 63));
      if (left < 64) changes &= ~std::uint64_t{0} << (64 - left);
      entries += std::popcount(changes);
      last_pixel = (x >> (64 - left)) & 1;
    }
  }
  return entries;
}

void take_run_census(const RasterView& r, const std::uint16_t* row_entries, RunCensus& census,
                     std::int64_t entry_limit) {
  std::array<std::uint32_t, kShortRun> tally{};
  const std::int64_t used_bytes = (r.width + 7) / 8;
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
      std::uint64_t x = load_bits(row, bit / 8, used_bytes);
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
  const std::int64_t used_bytes = (r.width + 7) / 8;
  if (r.width % 8 == 0) {
    for (std::int64_t i = 0; i < r.height; ++i) std::memcpy(out + i * used_bytes, r.data + i * r.stride, used_bytes);
    return;
  }
  std::uint64_t held = 0;
  int held_bits = 0;
  const std::int64_t last = used_bytes - 1;
  const int last_bits = static_cast<int>(r.width - 8 * last);
  for (std::int64_t i = 0; i < r.height; ++i) {
    const std::uint8_t* row = r.data + i * r.stride;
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
