// The ink of a black-and-white row, found a word of paper at a time from either end: the
// same first byte and end pixel as a byte-by-byte scan, for ink at and around every word
// boundary of rows of every length up to a few words, in both polarities.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "run/picture_limits.hpp"

namespace kalmosa::testing {
namespace {

RowInk ink_byte_by_byte(const std::vector<std::uint8_t>& row, std::uint8_t white_byte, std::uint8_t white_bit) {
  RowInk ink;
  std::size_t first = 0;
  while (first < row.size() && row[first] == white_byte) ++first;
  if (first == row.size()) return ink;
  std::size_t last = row.size() - 1;
  while (row[last] == white_byte) --last;
  int t = 0;
  while (t < 8 && ((row[last] >> t) & 1) == white_bit) ++t;
  ink.any = true;
  ink.first_byte = static_cast<std::int64_t>(first);
  ink.end_pixel = 8 * static_cast<std::int64_t>(last) + 8 - t;
  return ink;
}

TEST(PictureLimits, InkOfARowAWordAtATimeAsByteByByte) {
  for (const std::uint8_t white_bit : {std::uint8_t{1}, std::uint8_t{0}}) {
    const std::uint8_t white_byte = white_bit != 0 ? 0xFF : 0x00;
    for (std::size_t length = 1; length <= 40; ++length) {
      for (std::size_t a = 0; a <= length; ++a) {
        for (std::size_t b = a; b <= length; ++b) {
          // Ink in byte a and byte b (none where either is past the row), one pixel each,
          // at a place that depends on where they are.
          std::vector<std::uint8_t> row(length, white_byte);
          for (const std::size_t at : {a, b})
            if (at < length) row[at] = static_cast<std::uint8_t>(row[at] ^ (0x80u >> (at * 3 % 8)));
          SCOPED_TRACE(::testing::Message() << "length " << length << ", ink at " << a << " and " << b << ", white "
                                            << int{white_bit});
          const RowInk want = ink_byte_by_byte(row, white_byte, white_bit);
          const RowInk got = ink_of_row(row.data(), row.size(), white_byte, white_bit);
          ASSERT_EQ(got.any, want.any);
          if (!want.any) continue;
          ASSERT_EQ(got.first_byte, want.first_byte);
          ASSERT_EQ(got.end_pixel, want.end_pixel);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kalmosa::testing
