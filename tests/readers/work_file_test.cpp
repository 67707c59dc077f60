// The helpers every reader shares: buffered bytes, little-endian numbers, the grey of a
// colour, the pad bits of 1-bit rows, and the hand-over of the work file.
#include <gtest/gtest.h>

#include "run/stops.hpp"
#include "readers/work_file.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

using Fixture = TestConversion;

TEST(WorkFile, BufferedBytesWordsAndZerosPastTheEnd) {
  ScratchDir dir;
  std::vector<std::uint8_t> bytes(700);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  bytes[0] = 0x34, bytes[1] = 0x12;
  bytes[2] = 0, bytes[3] = 0, bytes[4] = 1, bytes[5] = 0;  // a double word whose third byte is 1
  write_file("in", bytes);
  Fixture f;
  ASSERT_EQ(f.run.input.open_read("in"), 0);
  f.run.bytes.restart();
  EXPECT_EQ(read_le_word(f.run), 0x1234);
  // Bytes 2 to 5 are 0, 0, 1, 0 with the lowest first, so the value is 1 * 65536.
  EXPECT_EQ(read_le_dword(f.run), 65536u);
  // The word took bytes 0 and 1 and the double word bytes 2 to 5, so single bytes go on at index
  // 6: the three helpers share one read position.
  for (std::size_t i = 6; i < bytes.size(); ++i) ASSERT_EQ(read_buffered_byte(f.run), bytes[i]) << i;
  // Running out of input does not stop the run here; each further read gives 0.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(read_buffered_byte(f.run), 0);
}

TEST(WorkFile, GreyOfColour) {
  // White comes to 255 * 0.99, so the grey scale ends a little below 255.
  EXPECT_DOUBLE_EQ(grey_of_colour(255, 255, 255), 252.45);
  EXPECT_DOUBLE_EQ(grey_of_colour(0, 0, 0), 0);
  // 255 / 16 is 15.9375; times 0.99 that is about 15.78, which the cast cuts to 15.
  EXPECT_EQ(static_cast<int>(grey_of_colour(255 / 16.0, 255 / 16.0, 255 / 16.0)), 15);
}

TEST(WorkFile, PadBitsOfOneBitRows) {
  struct Case {
    std::uint8_t byte;
    int width;
    std::uint8_t white_bit;
    std::uint8_t result;
  };
  // Width 13 leaves 3 pad bits in its last byte, mask 0x07: set for white bit 1, cleared for 0.
  // Width 16 leaves none, so 0xA5 stays; width 1 leaves 7, so 0x80 becomes 0xFF.
  const Case cases[] = {{0x00, 13, 1, 0x07}, {0xFF, 13, 0, 0xF8}, {0xA5, 16, 1, 0xA5},
                        {0x80, 1, 1, 0xFF},  {0xFF, 1, 0, 0x80}};
  for (const Case& c : cases) {
    std::uint8_t byte = c.byte;
    set_pad_bits(byte, c.width, c.white_bit);
    EXPECT_EQ(byte, c.result) << c.width;
  }
}

TEST(WorkFile, HandOverDescribesTheWorkFile) {
  ScratchDir dir;
  write_text("picture", "");
  Fixture f;
  ASSERT_EQ(f.run.input.open_read("picture"), 0);
  create_work_file(f.run);
  const std::uint8_t row[3] = {1, 2, 3};
  write_work_row(f.run, row, 3);
  write_work_row(f.run, row, 3);
  // A nonzero offset makes it visible that the hand-over resets it to 0.
  f.run.picture.data_offset = 77;
  hand_over_work_file(f.run, 3, 4);
  EXPECT_EQ(f.run.picture.line_length, 3);
  EXPECT_EQ(f.run.picture.bits_per_sample, 4);
  EXPECT_TRUE(f.run.picture.grey);
  EXPECT_EQ(f.run.picture.data_offset, 0);
  EXPECT_TRUE(f.run.temps.made(kPcxTempName));
  EXPECT_EQ(f.run.input.path(), f.run.temps.path_of(kPcxTempName));
  EXPECT_EQ(file_size(f.run, f.run.input), 6);
}

TEST(WorkFile, OneBitHandOverKeepsTheGreyOfTheCommandLine) {
  ScratchDir dir;
  write_text("picture", "");
  Fixture f;
  ASSERT_EQ(f.run.input.open_read("picture"), 0);
  create_work_file(f.run);
  // With 1 bit per sample grey stays false, whereas the 4-bit hand-over above turned it on.
  hand_over_work_file(f.run, 1, 1);
  EXPECT_FALSE(f.run.picture.grey);
}

}  // namespace
}  // namespace kalmosa::testing
