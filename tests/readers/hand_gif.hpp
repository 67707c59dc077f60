// Hand-made GIF files for what no encoder writes: code streams given code by code, or
// coded here from colour indices, and image data dealt into sub-blocks of any sizes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/picture_fixtures.hpp"

namespace kalmosa::testing {

// Packs codes LSB first, widening them as the decoder does.
inline std::vector<std::uint8_t> pack_codes(int code_size, const std::vector<int>& codes) {
  const int clear = 1 << code_size;
  int width = code_size + 1;
  int counter = clear + 2;
  std::vector<std::uint8_t> bytes;
  std::uint32_t acc = 0;
  int bits = 0;
  for (int code : codes) {
    acc |= static_cast<std::uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      bytes.push_back(static_cast<std::uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
    ++counter;
    if (counter > (1 << width) && width < 12) ++width;
    if (code == clear) {
      counter = clear + 2;
      width = code_size + 1;
    }
  }
  if (bits > 0) bytes.push_back(static_cast<std::uint8_t>(acc));
  return bytes;
}

struct HandGif {
  std::string signature = "GIF89a";
  int width = 4, height = 2;
  int bits = 1;  // of the global table
  std::vector<Rgb> palette = {{0, 0, 0}, {255, 255, 255}};
  bool interlaced = false;
  std::vector<std::uint8_t> before_image;  // extension blocks
  int code_size = 2;
  std::vector<int> codes;
  bool terminate = true;  // a zero sub-block and the trailer after the data
  std::vector<std::size_t> sub_blocks = {255};  // the sizes the data is dealt into, in turn
};

inline void put_word(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline std::vector<std::uint8_t> gif_bytes(const HandGif& g) {
  std::vector<std::uint8_t> out(g.signature.begin(), g.signature.end());
  put_word(out, g.width);
  put_word(out, g.height);
  out.push_back(static_cast<std::uint8_t>(0x80 | (g.bits - 1)));
  out.push_back(0);
  out.push_back(0);
  for (int i = 0; i < (1 << g.bits); ++i) {
    Rgb c = i < static_cast<int>(g.palette.size()) ? g.palette[i] : Rgb{0, 0, 0};
    out.insert(out.end(), {c.r, c.g, c.b});
  }
  out.insert(out.end(), g.before_image.begin(), g.before_image.end());
  out.push_back(0x2C);
  put_word(out, 0);
  put_word(out, 0);
  put_word(out, g.width);
  put_word(out, g.height);
  out.push_back(g.interlaced ? 0x40 : 0);
  out.push_back(static_cast<std::uint8_t>(g.code_size));
  std::vector<std::uint8_t> data = pack_codes(g.code_size, g.codes);
  for (std::size_t i = 0, k = 0; i < data.size(); ++k) {
    const std::size_t n = std::min(g.sub_blocks[k % g.sub_blocks.size()], data.size() - i);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
  }
  if (g.terminate) out.insert(out.end(), {0x00, 0x3B});
  return out;
}

// The LZW codes of `indices` (each below 2^code_size): a clear code first, the end code
// last. A full table is cleared with a clear code when `clear_when_full`, else kept as it is
// to the end, every code from then on 12 bits wide and defining nothing.
inline std::vector<int> lzw_codes(int code_size, const std::vector<int>& indices, bool clear_when_full) {
  const int clear = 1 << code_size;
  std::map<std::pair<int, int>, int> table;  // a string's code and a pixel: the longer string's code
  int next = clear + 2;
  std::vector<int> codes{clear};
  int current = indices.front();
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const auto found = table.find({current, indices[i]});
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    codes.push_back(current);
    if (next < 4096) table[{current, indices[i]}] = next++;
    if (next == 4096 && clear_when_full) {
      codes.push_back(clear);
      table.clear();
      next = clear + 2;
    }
    current = indices[i];
  }
  codes.push_back(current);
  codes.push_back(clear + 1);
  return codes;
}

}  // namespace kalmosa::testing
