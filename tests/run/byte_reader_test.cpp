// The sequential byte reader over a byte source: the sizes it asks the source for (the
// 640-byte window, whole blocks past it, single bytes through a window of one), and what a
// byte past the end of the file is.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "run/byte_reader.hpp"

namespace kalmosa::testing {
namespace {

// Bytes in memory; it notes every read asked of it and every report of missing bytes.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(std::uint8_t* dest, std::size_t n) override {
    reads.push_back(n);
    const std::size_t take = std::min(n, bytes_.size() - at_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), take, dest);
    at_ += take;
    return take;
  }
  void ended_early() override { ++missing; }

  std::vector<std::size_t> reads;
  int missing = 0;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return bytes;
}

TEST(ByteReader, WindowRefillsAndBlocksPastIt) {
  MemorySource source(counting(2000));
  std::vector<std::uint8_t> window(640);
  ByteReader in(source, window.data(), window.size());
  EXPECT_EQ(in.peek(), -1);  // nothing in the window yet, and nothing read for it
  EXPECT_TRUE(source.reads.empty());
  EXPECT_EQ(in.byte(), 1);
  EXPECT_EQ(in.peek(), 8);
  EXPECT_EQ(in.peek(), 8);
  std::vector<std::uint8_t> block(1400);
  // 639 bytes from the window, the other 761 straight from the source.
  EXPECT_EQ(in.read_some(block.data(), block.size()), 1400u);
  EXPECT_EQ(block[0], 8);
  EXPECT_EQ(block[1399], static_cast<std::uint8_t>(1400 * 7 + 1));
  EXPECT_EQ(source.reads, (std::vector<std::size_t>{640, 761}));
  EXPECT_EQ(in.peek(), -1);  // the window used up
  const unsigned low = (1401 * 7 + 1) % 256, high = (1402 * 7 + 1) % 256;
  EXPECT_EQ(in.le_word(PastEnd::stop), low | high << 8);
  EXPECT_EQ(source.reads, (std::vector<std::size_t>{640, 761, 640}));
}

TEST(ByteReader, WindowOfOneReadsFieldsByteByByteAndBlocksWhole) {
  MemorySource source(counting(600));
  std::uint8_t one = 0;
  ByteReader in(source, &one, 1);
  in.le_word(PastEnd::stop);
  std::vector<std::uint8_t> block(255);
  EXPECT_EQ(in.read_some(block.data(), block.size()), 255u);
  EXPECT_FALSE(in.at_end());  // looks one byte ahead, which the next read still gets
  EXPECT_EQ(in.byte(), static_cast<std::uint8_t>(257 * 7 + 1));
  EXPECT_EQ(source.reads, (std::vector<std::size_t>{1, 1, 255, 1}));
}

TEST(ByteReader, BytesPastTheEnd) {
  MemorySource source({0x34, 0x12, 0, 0, 1});
  std::vector<std::uint8_t> window(640);
  ByteReader in(source, window.data(), window.size());
  EXPECT_EQ(in.le_word(PastEnd::zero), 0x1234);
  // All four bytes of a double word count, the last one past the end reading as 0.
  EXPECT_EQ(in.le_dword(PastEnd::zero), 65536u);
  EXPECT_TRUE(in.exhausted());
  EXPECT_EQ(source.missing, 0);
  EXPECT_EQ(in.byte_or_zero(), 0);
  EXPECT_EQ(in.next(), -1);
  EXPECT_TRUE(in.at_end());
  // Bytes that must be there are reported to the source, once a read, and left 0.
  std::uint8_t needed[3] = {9, 9, 9};
  in.read(needed, 3);
  EXPECT_EQ(source.missing, 1);
  EXPECT_EQ(needed[0] + needed[1] + needed[2], 0);
  EXPECT_EQ(in.be_word(PastEnd::stop), 0);
  EXPECT_EQ(source.missing, 3);  // a field is read a byte at a time
}

}  // namespace
}  // namespace kalmosa::testing
