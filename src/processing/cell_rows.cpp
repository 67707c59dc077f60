#include "processing/cell_rows.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kalmosa {

void draw_cell_row(const HalftoneCell& cell, const CellRowTables& tables, int y, const std::uint8_t* cell_levels,
                   int cell_count, std::uint8_t* row, int row_bytes) {
  const unsigned u = cell.rect_width;
  const auto& first = cell.dot_patterns[tables.first - 1];
  const auto& second = cell.dot_patterns[tables.second - 1];
  const unsigned first_step = u + (tables.first_gap ? 1 : 0);
  const unsigned second_step = u + (tables.second_gap ? 1 : 0);
  std::memset(row, 0, static_cast<std::size_t>(row_bytes));
  unsigned p = 0;
  bool toggle = false;
  for (int i = 0; i < cell_count; ++i) {
    const std::uint8_t level = cell_levels[i];
    const std::uint8_t b = toggle ? second[level][y] : first[level][y];
    const unsigned byte = p >> 3;
    const unsigned o = p & 7;
    if (o == 0) {
      row[byte] = b;
    } else {
      row[byte] |= static_cast<std::uint8_t>(b >> o);
      if (o + u > 8) row[byte + 1] = static_cast<std::uint8_t>(b << (8 - o));
    }
    p += toggle ? second_step : first_step;
    toggle = !toggle;
  }
  for (int k = 0; k < row_bytes; ++k) row[k] = static_cast<std::uint8_t>(~row[k]);
  // Dots of a cell wider than u (c > u) may reach the bits beyond the width in the last
  // byte and must not leave the picture.
  const unsigned used = p % 8;
  if (used != 0) row[row_bytes - 1] |= static_cast<std::uint8_t>(0xFF >> used);
}

bool cell_rows_are_fields(const HalftoneCell& cell, int level_count, int repeat_h) {
  const unsigned u = cell.rect_width;
  if (repeat_h < 1 || repeat_h * (u + 1) > 24 || level_count > kMaxLevel) return false;
  const auto beyond = static_cast<std::uint8_t>(0xFF >> u);
  for (const auto& table : cell.dot_patterns)
    for (int level = 0; level <= level_count; ++level)
      for (int y = 0; y < cell.rect_height; ++y)
        if ((table[level][y] & beyond) != 0) return false;
  return true;
}

void build_cell_row_codes(const HalftoneCell& cell, const std::uint8_t* level_of, int y, const CellRowTables& tables,
                          int repeat_h, CellRowCodes& codes) {
  // Held apart from `codes`, whose writes could otherwise change them.
  const int first = tables.first;
  const int second = tables.second;
  const bool first_gap = tables.first_gap;
  const bool second_gap = tables.second_gap;
  const unsigned u = cell.rect_width;
  const unsigned field_mask = (1u << u) - 1;
  for (int parity = 0; parity < 2; ++parity) {
    // The toggle runs on over the repetitions: with an odd repeat_h the odd samples start
    // with the second table.
    const bool starts_second = parity == 1 && repeat_h % 2 == 1;
    for (int value = 0; value < 256; ++value) {
      const int level = std::min<int>(level_of[value], kMaxLevel);
      std::uint32_t code = 0;
      unsigned bits = 0;
      bool second_table = starts_second;
      for (int k = 0; k < repeat_h; ++k) {
        const int table = second_table ? second : first;
        const unsigned dots = cell.dot_patterns[table - 1][level][y] >> (8 - u);
        code = (code << u) | (~dots & field_mask);
        bits += u;
        if (second_table ? second_gap : first_gap) {
          code = (code << 1) | 1u;
          ++bits;
        }
        second_table = !second_table;
      }
      codes.code[parity][value] = code;
      codes.bits[parity] = bits;
    }
  }
}

namespace {

// Whole 64-bit words of pairs of PairBits bits; returns the samples used and moves `out`.
template <unsigned PairBits>
int fill_words(const CellRowCodes& codes, const std::uint8_t* values, int count, std::uint8_t*& out) {
  constexpr int kWordSamples = 2 * 64 / PairBits;
  const std::uint32_t* lead = codes.code[0].data();
  const std::uint32_t* follow = codes.code[1].data();
  const unsigned follow_bits = codes.bits[1];
  int i = 0;
  for (; i + kWordSamples <= count; i += kWordSamples, out += 8) {
    std::uint64_t word = 0;
    for (int k = 0; k < kWordSamples; k += 2)
      word = (word << PairBits) | (std::uint64_t{lead[values[i + k]]} << follow_bits) | follow[values[i + k + 1]];
    for (int k = 0; k < 8; ++k) out[k] = static_cast<std::uint8_t>(word >> (56 - 8 * k));
  }
  return i;
}

}  // namespace

void build_cell_row(const CellRowCodes& codes, const std::uint8_t* values, int count, std::uint8_t* row,
                    int row_bytes) {
  const std::uint32_t* lead = codes.code[0].data();
  const std::uint32_t* follow = codes.code[1].data();
  const unsigned lead_bits = codes.bits[0];
  const unsigned follow_bits = codes.bits[1];
  std::uint64_t held = 0;
  unsigned held_bits = 0;
  std::uint8_t* out = row;
  auto spill = [&]() {
    if (held_bits >= 32) {
      held_bits -= 32;
      const auto word = static_cast<std::uint32_t>(held >> held_bits);
      out[0] = static_cast<std::uint8_t>(word >> 24);
      out[1] = static_cast<std::uint8_t>(word >> 16);
      out[2] = static_cast<std::uint8_t>(word >> 8);
      out[3] = static_cast<std::uint8_t>(word);
      out += 4;
    }
  };
  const unsigned pair_bits = lead_bits + follow_bits;
  // Pairs that fill 64-bit words exactly (the common cells 1 to 4 pixels wide, without
  // gaps) go a word at a time, with no test per pair; the rest goes on below.
  int i = 0;
  switch (pair_bits) {
    case 2: i = fill_words<2>(codes, values, count, out); break;
    case 4: i = fill_words<4>(codes, values, count, out); break;
    case 8: i = fill_words<8>(codes, values, count, out); break;
    case 16: i = fill_words<16>(codes, values, count, out); break;
    default: break;
  }
  if (pair_bits <= 32) {
    // A pair of samples at a time: at most 31 bits held plus 32 new ones.
    for (; i + 1 < count; i += 2) {
      held = (held << pair_bits) | (std::uint64_t{lead[values[i]]} << follow_bits) | follow[values[i + 1]];
      held_bits += pair_bits;
      spill();
    }
  } else {
    for (; i + 1 < count; i += 2) {
      held = (held << lead_bits) | lead[values[i]];
      held_bits += lead_bits;
      spill();
      held = (held << follow_bits) | follow[values[i + 1]];
      held_bits += follow_bits;
      spill();
    }
  }
  // The last byte is filled with paper.
  std::uint8_t* const end = row + row_bytes;
  while (held_bits >= 8 && out < end) {
    held_bits -= 8;
    *out++ = static_cast<std::uint8_t>(held >> held_bits);
  }
  if (held_bits > 0 && out < end) {
    *out++ = static_cast<std::uint8_t>((held << (8 - held_bits)) | (0xFFu >> held_bits));
  }
  while (out < end) *out++ = 0xFF;
}

bool cell_row_steps(const CellRowCodes& codes, int lo, int hi, CellRowSteps& steps) {
  const unsigned n = codes.bits[0];
  if (codes.bits[1] != n || (n != 1 && n != 2 && n != 4)) return false;
  // Per pixel and parity: the largest value before the step (255: no step), and whether
  // the values up to it are paper.
  unsigned last_before[4][2] = {};
  bool paper_below[4][2] = {};
  for (unsigned parity = 0; parity < 2; ++parity) {
    for (unsigned x = 0; x < n; ++x) {
      const unsigned shift = n - 1 - x;
      const bool first = (codes.code[parity][lo] >> shift) & 1;
      bool previous = first;
      int step_at = -1;
      for (int v = lo + 1; v <= hi; ++v) {
        const bool paper = (codes.code[parity][v] >> shift) & 1;
        if (paper == previous) continue;
        if (step_at >= 0) return false;
        step_at = v;
        previous = paper;
      }
      last_before[x][parity] = step_at < 0 ? 255 : static_cast<unsigned>(step_at - 1);
      paper_below[x][parity] = first;
    }
  }
  // The lane of a value of a block holds a sample of the other parity (each output byte's
  // samples are reversed, in groups of an even count).
  steps.bits = n;
  for (unsigned x = 0; x < n; ++x)
    for (unsigned lane = 0; lane < 16; ++lane)
      steps.above[x][lane] = static_cast<std::int8_t>(last_before[x][1 - lane % 2] ^ 0x80);
  steps.flip = 0;
  for (unsigned q = 0; q < 16 * n; ++q) {
    const unsigned sample = q / n;
    if (paper_below[q % n][sample % 2]) steps.flip |= std::uint64_t{1} << (q / 8 * 8 + 7 - q % 8);
  }
  return true;
}

namespace {

constexpr int kStepBlock = 16;

// The position in the prepared block of sample `index` of that block: reversed within the
// group of samples of one output byte.
inline unsigned step_lane(unsigned index, unsigned group) { return index / group * group + group - 1 - index % group; }

// A block of 16 prepared values into its 2 × Bits bytes, as stored (the first in the low
// byte). Each output byte is eight pixel compares, the first at its top: the pixels of a
// sample from its last to its first and the samples reversed, as the lanes hold them.
template <unsigned Bits>
class StepBlocks {
 public:
  explicit StepBlocks(const CellRowSteps& steps) : flip_(steps.flip) {
#if defined(__SSE2__)
    for (unsigned x = 0; x < Bits; ++x)
      above_[x] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps.above[x].data()));
#else
    steps_ = &steps;
#endif
  }

  std::uint64_t operator()(const std::uint8_t* prepared) const {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prepared));
    auto mask = [](__m128i m) { return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))); };
    if constexpr (Bits == 1) {
      return mask(_mm_cmpgt_epi8(v, above_[0])) ^ flip_;
    } else if constexpr (Bits == 2) {
      const __m128i c0 = _mm_cmpgt_epi8(v, above_[0]);
      const __m128i c1 = _mm_cmpgt_epi8(v, above_[1]);
      return (mask(_mm_unpacklo_epi8(c1, c0)) | mask(_mm_unpackhi_epi8(c1, c0)) << 16) ^ flip_;
    } else {
      static_assert(Bits == 4);
      const __m128i c0 = _mm_cmpgt_epi8(v, above_[0]);
      const __m128i c1 = _mm_cmpgt_epi8(v, above_[1]);
      const __m128i c2 = _mm_cmpgt_epi8(v, above_[2]);
      const __m128i c3 = _mm_cmpgt_epi8(v, above_[3]);
      const __m128i low32 = _mm_unpacklo_epi8(c3, c2), low10 = _mm_unpacklo_epi8(c1, c0);
      const __m128i high32 = _mm_unpackhi_epi8(c3, c2), high10 = _mm_unpackhi_epi8(c1, c0);
      return (mask(_mm_unpacklo_epi16(low32, low10)) | mask(_mm_unpackhi_epi16(low32, low10)) << 16 |
              mask(_mm_unpacklo_epi16(high32, high10)) << 32 | mask(_mm_unpackhi_epi16(high32, high10)) << 48) ^
             flip_;
    }
#else
    std::uint64_t value = 0;
    for (unsigned q = 0; q < kStepBlock * Bits; ++q) {
      const unsigned lane = step_lane(q / Bits, 8 / Bits);
      const bool dots = static_cast<std::int8_t>(prepared[lane]) > steps_->above[q % Bits][lane];
      value |= std::uint64_t{dots} << (q / 8 * 8 + 7 - q % 8);
    }
    return value ^ flip_;
#endif
  }

 private:
#if defined(__SSE2__)
  __m128i above_[Bits];
#else
  const CellRowSteps* steps_;
#endif
  std::uint64_t flip_;
};

template <unsigned Bits>
void build_rows_by_steps(const CellRowSteps& steps, const std::uint8_t* prepared, int count, std::uint8_t* row,
                         int row_bytes) {
  constexpr int kBlockBytes = 2 * Bits;
  const StepBlocks<Bits> block(steps);
  const std::int64_t bits = std::int64_t{count} * Bits;
  const int used = static_cast<int>(std::min<std::int64_t>((bits + 7) / 8, row_bytes));
  int done = 0;
  for (; done + kBlockBytes <= used; done += kBlockBytes, prepared += kStepBlock) {
    const std::uint64_t value = block(prepared);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(row + done, &value, kBlockBytes);
    } else {
      for (int k = 0; k < kBlockBytes; ++k) row[done + k] = static_cast<std::uint8_t>(value >> (8 * k));
    }
  }
  if (done < used) {
    const std::uint64_t value = block(prepared);
    for (int k = 0; done < used; ++k, ++done) row[done] = static_cast<std::uint8_t>(value >> (8 * k));
  }
  // The bits after the last sample are paper.
  if (bits % 8 != 0 && used > 0 && used * std::int64_t{8} >= bits)
    row[used - 1] |= static_cast<std::uint8_t>(0xFF >> (bits % 8));
  std::memset(row + used, 0xFF, static_cast<std::size_t>(row_bytes - used));
}

}  // namespace

bool prepare_step_values(const std::uint8_t* values, int count, unsigned bits, int lo, int hi,
                         std::uint8_t* prepared) {
  const unsigned group = 8 / bits;
  int i = 0;
  int least = 255, most = 0;
#if defined(__SSE2__)
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  __m128i low = _mm_set1_epi8(static_cast<char>(0xFF)), high = _mm_setzero_si128();
  for (; i + kStepBlock <= count; i += kStepBlock) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
    low = _mm_min_epu8(low, raw);
    high = _mm_max_epu8(high, raw);
    __m128i v = _mm_xor_si128(raw, bias);
    if (group == 8) {
      v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
    } else if (group == 4) {
      v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    }
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(prepared + i), v);
  }
  alignas(16) std::uint8_t lows[16], highs[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lows), low);
  _mm_store_si128(reinterpret_cast<__m128i*>(highs), high);
  least = *std::min_element(lows, lows + 16);
  most = *std::max_element(highs, highs + 16);
#endif
  // The rest, and the block it begins padded with the value 0.
  const int end = (count + kStepBlock - 1) / kStepBlock * kStepBlock;
  for (int k = i; k < end; ++k) {
    const unsigned at = static_cast<unsigned>(k - i);
    const int value = k < count ? values[k] : lo;
    least = std::min(least, value);
    most = std::max(most, value);
    prepared[i + static_cast<int>(step_lane(at % kStepBlock, group)) + static_cast<int>(at / kStepBlock) * kStepBlock] =
        static_cast<std::uint8_t>(value ^ 0x80);
  }
  return least >= lo && most <= hi;
}

void build_cell_row_by_steps(const CellRowSteps& steps, const std::uint8_t* prepared, int count, std::uint8_t* row,
                             int row_bytes) {
  switch (steps.bits) {
    case 1: build_rows_by_steps<1>(steps, prepared, count, row, row_bytes); break;
    case 2: build_rows_by_steps<2>(steps, prepared, count, row, row_bytes); break;
    default: build_rows_by_steps<4>(steps, prepared, count, row, row_bytes); break;
  }
}

}  // namespace kalmosa
