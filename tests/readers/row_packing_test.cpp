// The row packer against packing bit by bit, for every sample width and for rows whose last
// sample is cut by the row's end; and the nibble greys of 16-colour rows.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "readers/row_packing.hpp"

namespace kalmosa::testing {
namespace {

// Bit k of sample i lands at bit i * bits + k of the row, counted from the top of byte 0.
std::vector<std::uint8_t> packed_bit_by_bit(const std::vector<std::uint8_t>& samples, std::size_t total,
                                            std::uint8_t fill, int bits, std::size_t row_bytes) {
  std::vector<std::uint8_t> row(row_bytes, 0);
  for (std::size_t i = 0; i < total; ++i) {
    const unsigned v = i < samples.size() ? samples[i] : fill;
    for (int k = 0; k < bits; ++k) {
      const std::size_t bit = i * static_cast<std::size_t>(bits) + static_cast<std::size_t>(k);
      if (bit / 8 < row_bytes && ((v >> (bits - 1 - k)) & 1) != 0)
        row[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
    }
  }
  return row;
}

TEST(RowPacker, PacksLikeBitByBitForEveryWidth) {
  std::mt19937 random(20);
  for (int bits = 1; bits <= 8; ++bits) {
    const RowPacker packer(bits);
    for (std::size_t total : {0u, 1u, 3u, 7u, 8u, 9u, 16u, 17u, 63u, 64u, 100u}) {
      for (std::size_t count : {std::size_t{0}, total / 2, total}) {
        // Rows that hold every sample, and rows that end inside the last one (the GIF
        // reader's rows cut at 3000 bytes).
        const std::size_t b = static_cast<std::size_t>(bits);
        std::vector<std::size_t> row_sizes = {(total * b + 7) / 8};
        if (total > 0 && (total * b) % 8 != 0 && (total - 1) * b < (total * b) / 8 * 8)
          row_sizes.push_back(total * b / 8);
        for (std::size_t row_bytes : row_sizes) {
          SCOPED_TRACE(::testing::Message() << bits << " bits, " << count << " of " << total << " samples");
          std::vector<std::uint8_t> samples(count);
          for (std::uint8_t& s : samples) s = static_cast<std::uint8_t>(random() & ((1u << bits) - 1));
          const auto fill = static_cast<std::uint8_t>(random() & ((1u << bits) - 1));
          std::vector<std::uint8_t> row(row_bytes + 1, 0xA5);  // one guard byte after the row
          packer.pack(samples.data(), count, total, fill, row.data(), row_bytes);
          EXPECT_EQ(row.back(), 0xA5) << "wrote beyond the row";
          row.pop_back();
          EXPECT_EQ(row, packed_bit_by_bit(samples, total, fill, bits, row_bytes));
        }
      }
    }
  }
}

TEST(RowPacker, ThreeBitSamplesRunOverIntoTheNextByte) {
  // Sample 0 in the top 3 bits, sample 1 in the next 3, sample 2 in the last 2 bits of
  // byte 0 and the top bit of byte 1.
  const std::uint8_t samples[3] = {0b101, 0b011, 0b111};
  std::uint8_t row[2];
  RowPacker(3).pack(samples, 3, 3, 0, row, 2);
  EXPECT_EQ(row[0], 0b10101111);
  EXPECT_EQ(row[1], 0b10000000);
  // A row of one byte keeps the first two bits of sample 2 and nothing after it.
  std::uint8_t cut[2] = {0, 0x5A};
  RowPacker(3).pack(samples, 3, 3, 0, cut, 1);
  EXPECT_EQ(cut[0], 0b10101111);
  EXPECT_EQ(cut[1], 0x5A);
}

TEST(RowPacker, NibbleGreysKeepTheLeftPixelHigh) {
  std::uint8_t grey16[16];
  for (int i = 0; i < 16; ++i) grey16[i] = static_cast<std::uint8_t>(15 - i);
  const ByteTable table = nibble_greys(grey16);
  EXPECT_EQ(table[0x00], 0xFF);
  EXPECT_EQ(table[0x1E], 0xE1);
  EXPECT_EQ(table[0xF0], 0x0F);
}

}  // namespace
}  // namespace kalmosa::testing
