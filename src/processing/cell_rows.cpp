#include "processing/cell_rows.hpp"

#include <algorithm>
#include <cstring>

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

}  // namespace kalmosa
