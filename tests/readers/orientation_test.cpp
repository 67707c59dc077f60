// The orientation: EXIF blocks read within their bounds, and every turn of a picture, small
// (in memory) and large (through the scratch file, in tiles), with its paper flags, against
// the same turn worked out pixel by pixel.
#include <gtest/gtest.h>

#include <vector>

#include "readers/orientation.hpp"

namespace kalmosa::testing {
namespace {

// Checks exif_orientation on hand-built EXIF blocks and UprightRows on pictures computed from
// formulas. The first test varies the byte order, tag, type, value and length of a block with a
// single entry. For the turns, expect_turned pushes a Picture row by row through UprightRows into
// a GreyRows whose callback collects the output rows, while a PaperMask takes the paper flags.
// Each output pixel is then compared with the source pixel that the turn's coordinate formula
// names.
std::vector<std::uint8_t> exif(bool little, std::uint16_t tag, std::uint16_t type, std::uint16_t value) {
  auto word = [little](std::vector<std::uint8_t>& v, std::uint32_t w) {
    v.push_back(static_cast<std::uint8_t>(little ? w : w >> 8));
    v.push_back(static_cast<std::uint8_t>(little ? w >> 8 : w));
  };
  std::vector<std::uint8_t> v = {'E', 'x', 'i', 'f', 0, 0};
  v.push_back(little ? 'I' : 'M'), v.push_back(little ? 'I' : 'M');
  // The offset 8 is a 32-bit number written as two words, so its low word goes first in
  // little-endian order and last in big-endian; the entry's count of 1 below follows the same
  // rule.
  word(v, 42), word(little ? v : v, little ? 8 : 0), word(v, little ? 0 : 8);
  word(v, 1);  // one entry
  word(v, tag), word(v, type), word(little ? v : v, little ? 1 : 0), word(v, little ? 0 : 1);
  // A 16-bit value fills the first two bytes of the four-byte value field in either byte order;
  // the zero word pads it and brings the block to 28 bytes.
  word(v, value), word(v, 0);
  return v;
}

TEST(Orientation, ExifBlocksAreReadWithinTheirBounds) {
  EXPECT_EQ(exif_orientation(exif(true, 0x0112, 3, 6).data(), exif(true, 0x0112, 3, 6).size()), 6);
  EXPECT_EQ(exif_orientation(exif(false, 0x0112, 3, 8).data(), exif(false, 0x0112, 3, 8).size()), 8);
  const std::vector<std::uint8_t> prefixed = exif(true, 0x0112, 3, 3);
  const std::vector<std::uint8_t> plain(prefixed.begin() + 6, prefixed.end());
  EXPECT_EQ(exif_orientation(plain.data(), plain.size()), 3) << "without the Exif prefix";
  EXPECT_EQ(exif_orientation(exif(true, 0x0112, 3, 9).data(), 26), 0) << "no such orientation";
  EXPECT_EQ(exif_orientation(exif(true, 0x0110, 3, 6).data(), 26), 0) << "another tag";
  EXPECT_EQ(exif_orientation(exif(true, 0x0112, 2, 6).data(), 26), 0) << "ASCII";
  const std::vector<std::uint8_t> whole = exif(true, 0x0112, 3, 6);
  // The value lies in bytes 24 and 25, so each length up to 23 ends before it.
  for (std::size_t n = 0; n < whole.size() - 4; ++n) EXPECT_EQ(exif_orientation(whole.data(), n), 0) << n;
}

struct Picture {
  std::uint32_t width, height;
  // Wraps at 256. The unequal factors tell swapped coordinates apart: (2, 1) gives 29 and (1, 2)
  // gives 35.
  std::uint8_t grey(std::uint32_t x, std::uint32_t y) const { return static_cast<std::uint8_t>(x * 7 + y * 13 + x * y); }
  std::uint8_t paper(std::uint32_t x, std::uint32_t y) const { return (x + 2 * y) % 5 == 0; }
};

void expect_turned(const Picture& p, std::uint8_t turn) {
  SCOPED_TRACE(std::to_string(p.width) + " x " + std::to_string(p.height) + ", orientation " + std::to_string(turn));
  const bool sideways = turns_sideways(turn);
  const std::uint32_t w = sideways ? p.height : p.width, h = sideways ? p.width : p.height;
  std::vector<std::vector<std::uint8_t>> rows;
  GreyRows out(w, h, false, 1, [&rows](const std::uint8_t* row, std::size_t n) { rows.emplace_back(row, row + n); });
  PaperMask mask;
  out.keep_paper(mask);
  UprightRows upright(out, p.width, p.height, turn, true, {});
  std::vector<std::uint8_t> grey(p.width), paper(p.width);
  for (std::uint32_t y = 0; y < p.height; ++y) {
    for (std::uint32_t x = 0; x < p.width; ++x) grey[x] = p.grey(x, y), paper[x] = p.paper(x, y);
    upright.push(grey.data(), paper.data());
  }
  // Turn 3 starts with the last source row, so output can wait for the end of the input; upright
  // must finish before the rows it feeds.
  ASSERT_TRUE(upright.finish());
  out.finish();
  EXPECT_LE(upright.buffer_bytes(), std::size_t{3} << 20);
  ASSERT_EQ(rows.size(), h);
  int wrong = 0;
  for (std::uint32_t v = 0; v < h; ++v)
    for (std::uint32_t u = 0; u < w; ++u) {
      // Goes from output to source: for 13 x 7 and turn 6 the output is 7 x 13, and its pixel (0,
      // 0) comes from x = 0, y = 6, the bottom left.
      std::uint32_t x = u, y = v;
      switch (turn) {
        case 2: x = p.width - 1 - u; break;
        case 3: x = p.width - 1 - u, y = p.height - 1 - v; break;
        case 4: y = p.height - 1 - v; break;
        case 5: x = v, y = u; break;
        case 6: x = v, y = p.height - 1 - u; break;
        case 7: x = p.width - 1 - v, y = p.height - 1 - u; break;
        case 8: x = p.width - 1 - v, y = u; break;
        default: break;
      }
      wrong += rows[v][u] != p.grey(x, y);
      wrong += mask.at(static_cast<std::int32_t>(u), static_cast<std::int32_t>(v)) != (p.paper(x, y) != 0);
    }
  EXPECT_EQ(wrong, 0);
}

TEST(Orientation, EveryTurnInMemoryAndThroughTheScratchFile) {
  // 1900 x 700 pixels with their paper flags are more than the megabyte kept in memory.
  for (const Picture& p : {Picture{13, 7}, Picture{1900, 700}})
    for (std::uint8_t turn = 1; turn <= 8; ++turn) expect_turned(p, turn);
}

}  // namespace
}  // namespace kalmosa::testing
