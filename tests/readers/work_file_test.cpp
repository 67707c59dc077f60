// The helpers every reader shares: buffered bytes, little-endian numbers, the grey of a
// colour and the pad bits of 1-bit rows.
#include <gtest/gtest.h>

#include <array>

#include "driver/picture_input.hpp"
#include "readers/grey_rows.hpp"
#include "run/run.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

using Fixture = TestConversion;

TEST(WorkFile, BufferedBytesWordsAndZerosPastTheEnd) {
  ScratchDir dir;
  std::vector<std::uint8_t> bytes(700);
  // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a byte lost or read
  // twice at a refill shows.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  bytes[0] = 0x34, bytes[1] = 0x12;
  bytes[2] = 0, bytes[3] = 0, bytes[4] = 1, bytes[5] = 0;  // a double word whose third byte is 1
  write_file("in", bytes);
  Fixture f;
  ASSERT_EQ(f.run.input.open_read("in"), 0);
  InputFileSource source(f.run);
  // Smaller than the 700-byte file, so the reads below must refill it to get bytes 640 to 699.
  std::array<std::uint8_t, 640> window{};
  ByteReader in(source, window.data(), window.size());
  EXPECT_EQ(in.le_word(PastEnd::zero), 0x1234);
  EXPECT_EQ(in.le_dword(PastEnd::zero), 65536u);
  // Starts at 6 because the word took two bytes and the double word four.
  for (std::size_t i = 6; i < bytes.size(); ++i) ASSERT_EQ(in.byte_or_zero(), bytes[i]) << i;
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(in.byte_or_zero(), 0);
}

TEST(WorkFile, GreyOfColour) {
  EXPECT_DOUBLE_EQ(grey_of_colour(255, 255, 255), 252.45);
  EXPECT_DOUBLE_EQ(grey_of_colour(0, 0, 0), 0);
  // 0.99 of 15.9375 is about 15.78, which the cast cuts to 15.
  EXPECT_EQ(static_cast<int>(grey_of_colour(255 / 16.0, 255 / 16.0, 255 / 16.0)), 15);
}

TEST(WorkFile, PadBitsOfOneBitRows) {
  struct Case {
    std::uint8_t byte;
    int width;
    std::uint8_t white_bit;
    std::uint8_t result;
  };
  // Width 13 leaves 13 % 8 = 5 pixels in the last byte, so its low 3 bits are padding: 0x00
  // becomes 0x07 with white 1, and 0xFF becomes 0xF8 with white 0. Width 16 has no padding and
  // keeps its byte.
  const Case cases[] = {{0x00, 13, 1, 0x07}, {0xFF, 13, 0, 0xF8}, {0xA5, 16, 1, 0xA5},
                        {0x80, 1, 1, 0xFF},  {0xFF, 1, 0, 0x80}};
  for (const Case& c : cases) {
    std::uint8_t byte = c.byte;
    set_pad_bits(byte, c.width, c.white_bit);
    EXPECT_EQ(byte, c.result) << c.width;
  }
}

}  // namespace
}  // namespace kalmosa::testing
