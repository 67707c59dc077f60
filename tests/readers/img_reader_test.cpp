// The GEM IMG reader against pictures written by pbmtogem and decoded by gemtopnm, and
// against hand-made files for the records, headers and planes that pbmtogem never writes.
#include "readers/bmp_iff_img_support.hpp"
#include "driver/formats.hpp"

namespace kalmosa::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The defaults describe one row of 8 pixels in one plane with square pixels, and a test names just
// what differs. Designated initialisers must follow the order of declaration, so moving a field
// breaks the tests that name several.
struct ImgLayout {
  int planes = 1;
  int width = 8;
  int height = 1;
  int pattern_length = 2;
  int pixel_width = 85;
  int pixel_height = 85;
  // Counted in 16-bit words, so 8 means 16 bytes. img_file writes those eight whatever this says
  // and adds filler only for a larger number.
  int header_words = 8;
  int version = 1;
  Bytes data = {};
};

Bytes img_file(const ImgLayout& s) {
  Bytes out;
  // Writes the low 16 bits, high byte first; a width of 24008 becomes 0x5D 0xC8.
  auto word = [&](int v) { out.insert(out.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}); };
  word(s.version);
  word(s.header_words);
  word(s.planes);
  word(s.pattern_length);
  word(s.pixel_width);
  word(s.pixel_height);
  word(s.width);
  word(s.height);
  // The filler is not zero, so that a reader taking it for records would give a visibly wrong
  // raster.
  for (int i = 8; i < s.header_words; ++i) word(0x5A5A);
  out.insert(out.end(), s.data.begin(), s.data.end());
  return out;
}

TEST(ImgReader, EncodedPicturesMatchGemtopnm) {
  if (!have_program("pbmtogem") || !have_program("gemtopnm")) GTEST_SKIP() << "netpbm missing";
  struct Case {
    int width;
    int height;
    std::function<void(RunState&)> adjust;
  };
  const Case cases[] = {{13, 5, {}}, {16, 4, {}}, {100, 9, {}}, {13, 3, invert_option}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ScratchDir dir;
    // Wide runs of black and white as well as single pixels.
    auto black = [&](int x, int y) { return y % 3 == 0 ? x < c.width / 2 : (x * 5 + y) % 3 == 0; };
    write_ppm("in.ppm", c.width, c.height, {{255, 255, 255}, {0, 0, 0}}, black);
    // The threshold keeps pgmtopbm from dithering, so each pixel stays as black drew it.
    ASSERT_TRUE(encode("ppmtopgm in.ppm | pgmtopbm -threshold | pbmtogem > p.img 2>/dev/null"));
    const RgbPicture decoded = decode_to_rgb("gemtopnm p.img");
    ASSERT_EQ(decoded.width, c.width);
    // Checks the decoder against the drawn pattern first, so that a later difference in the raster
    // can only come from the reader.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(decoded.at(x, y).r == 0, black(x, y)) << x << "," << y;
    const ReaderOutcome out = run_reader("p.img", reader_of("GEM IMG"), c.adjust);
    ASSERT_EQ(out.exit_status, 0) << out.console;
    EXPECT_EQ(out.console, "Analysing IMG file p.img\n");
    // A set bit is black: the picture is read inverted.
    const bool inverted = !c.adjust;
    EXPECT_EQ(out.picture.invert, inverted);
    EXPECT_EQ(out.picture.white_bit, inverted ? 0 : 1);
    EXPECT_EQ(out.picture.white_byte, inverted ? 0x00 : 0xFF);
    EXPECT_EQ(out.picture.line_length, (c.width + 7) / 8);
    EXPECT_EQ(out.picture.bits_per_sample, 8);  // one plane keeps the value of the command line
    EXPECT_FALSE(out.picture.grey);
    EXPECT_TRUE(out.pcxtemp_made);
    const Bytes want = pack_rows(decoded, 1, [](const Rgb& rgb) { return rgb.r == 0 ? 1u : 0u; });
    EXPECT_EQ(out.raster, want) << first_difference(out.raster, want);
  }
}

TEST(ImgReader, RunsPatternsBitStringsAndReplication) {
  auto check = [](const char* name, const ImgLayout& layout, const Bytes& want) {
    ScratchDir dir;
    write_file("p.img", img_file(layout));
    const ReaderOutcome out = run_reader("p.img", reader_of("GEM IMG"));
    ASSERT_EQ(out.exit_status, 0) << name << ": " << out.console;
    EXPECT_EQ(out.raster, want) << name;
  };
  // The top bit of a run byte gives the colour and the other seven bits the count in bytes: 0x83
  // is three bytes of 0xFF and 0x03 three of 0.
  check("solid runs", {.width = 48, .data = {0x83, 0x03}}, {0xFF, 0xFF, 0xFF, 0, 0, 0});
  // A zero byte opens a pattern run: count 3, then the two pattern bytes, which fill the 6 bytes
  // of the row.
  check("pattern run of length 2", {.width = 48, .data = {0x00, 0x03, 0xAB, 0xCD}},
        {0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD});
  // With no pattern bytes to repeat, 0x00 0x05 puts nothing in the row, and the next byte is
  // already a new record. The two bit strings after 0x80 then fill the three bytes.
  check("pattern of length 0 and bit strings",
        {.width = 24, .pattern_length = 0, .data = {0x00, 0x05, 0x80, 0x02, 1, 2, 0x80, 1, 3}}, {1, 2, 3});
  // Rows are 3 bytes. After 0xFF the pattern 7, 8, 9 has room for 7 and 8 only, and its second
  // copy is lost. The second row keeps three of its four literal bytes, and the last 0x81 leaves
  // no trace.
  check("runs beyond the row are dropped",
        {.width = 24, .height = 2, .pattern_length = 3, .data = {0x81, 0x00, 0x02, 7, 8, 9, 0x80, 4, 1, 2, 3, 4, 0x81}},
        {0xFF, 7, 8, 1, 2, 3});
  // 0x00 0x00 0xFF introduces the count, and the record after it describes the row to repeat. The
  // bit string then supplies the fifth row.
  check("a count of 4 makes the row stand four times",
        {.width = 8, .height = 5, .data = {0x00, 0x00, 0xFF, 0x04, 0x81, 0x80, 1, 0x42}}, {0xFF, 0xFF, 0xFF, 0xFF, 0x42});
  check("replication stops at the height", {.width = 8, .height = 2, .data = {0x00, 0x00, 0xFF, 0x09, 0x81}},
        {0xFF, 0xFF});
  // A header of 9 words puts the first record at byte 18 instead of 16.
  check("a ninth header word is skipped", {.width = 8, .header_words = 9, .data = {0x80, 1, 0x3C}}, {0x3C});
}

TEST(ImgReader, FourPlanesThroughTheColourTable) {
  ScratchDir dir;
  // Two rows of 8 pixels: the values 0..7, then 8..15; plane 0 holds the highest bit.
  Bytes data;
  for (int row = 0; row < 2; ++row) {
    for (int plane = 0; plane < 4; ++plane) {
      std::uint8_t b = 0;
      // For the values 0 to 7 the four planes come out as 0x00, 0x0F, 0x33 and 0x55, each stored
      // as a bit string of one byte.
      for (int x = 0; x < 8; ++x)
        if (((row * 8 + x) >> (3 - plane)) & 1) b |= static_cast<std::uint8_t>(0x80 >> x);
      data.insert(data.end(), {0x80, 1, b});
    }
  }
  write_file("p.img", img_file({.planes = 4, .width = 8, .height = 2, .data = data}));
  const ReaderOutcome out = run_reader("p.img", reader_of("GEM IMG"));
  ASSERT_EQ(out.exit_status, 0) << out.console;
  // Samples 0 1 6 8 3 2 7 11 | 4 5 12 13 10 9 14 15, two to a byte.
  EXPECT_EQ(out.raster, (Bytes{0x01, 0x68, 0x32, 0x7B, 0x45, 0xCD, 0xA9, 0xEF}));
  EXPECT_EQ(out.picture.bits_per_sample, 4);
  EXPECT_TRUE(out.picture.grey);
}

TEST(ImgReader, AspectPairFromThePixelSize) {
  struct Case {
    int pixel_width, pixel_height;
    int aspect_x, aspect_y;
    bool stretched;
  };
  // Unequal sizes give a fixed pair, 2/3 or 3/2, and not their true ratio; equal ones are kept as
  // they are. A zero on either side gives 1/0 and no stretching. 0x0155 and 0x0240 have the low
  // bytes 85 and 64.
  const Case cases[] = {
      {85, 85, 85, 85, false}, {85, 64, 2, 3, true}, {64, 85, 3, 2, false},
      {0x0155, 0x0240, 2, 3, true},  // only the low bytes count
      {85, 0, 1, 0, false},          {0, 85, 1, 0, false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ImgLayout s{.width = 8, .height = 4, .pixel_width = c.pixel_width, .pixel_height = c.pixel_height};
    // Each pair of bytes is two rows of one byte, black then white, so the raster size counts
    // rows: four stored, five after stretching.
    s.data = {0x81, 0x01, 0x81, 0x01};
    write_file("p.img", img_file(s));
    const ReaderOutcome out = run_reader("p.img", reader_of("GEM IMG"));
    ASSERT_EQ(out.exit_status, 0) << out.console;
    EXPECT_EQ(out.aspect_x, c.aspect_x) << c.pixel_width << "/" << c.pixel_height;
    EXPECT_EQ(out.aspect_y, c.aspect_y) << c.pixel_width << "/" << c.pixel_height;
    EXPECT_EQ(out.raster.size(), c.stretched ? 5u : 4u);
    // Stretching replaces the work file.
    EXPECT_EQ(out.giftemp_made, c.stretched);
    EXPECT_EQ(out.pcxtemp_made, !c.stretched);
  }
}

TEST(ImgReader, RefusalsAndEarlyEnds) {
  auto check = [](const char* name, const ImgLayout& layout, int status, const std::string& message) {
    ScratchDir dir;
    write_file("p.img", img_file(layout));
    const ReaderOutcome out = run_reader("p.img", reader_of("GEM IMG"));
    EXPECT_EQ(out.exit_status, status) << name;
    EXPECT_EQ(out.console, "Analysing IMG file p.img\n" + message) << name;
  };
  const std::string read_failure = "I/O error 100 on file p.img, program aborted\n";
  check("version 2", {.version = 2}, 1, "File does not contain GEM Image File Format\n");
  // 24008 pixels are 3001 bytes. This case and the next carry no records, so they are refused on
  // the header alone.
  check("3001 bytes a row", {.width = 24008}, 1, "File not processable, width > 3000 bytes\n");
  check("nine planes", {.planes = 9}, 1, "only up to 256 colors supported\n");
  check("no rows at all", {.height = 3}, 100, read_failure);
  // The first row is whole, 3 + 1 bytes. In the second a bit string announces 5 bytes and the file
  // ends after one.
  check("a row cut short", {.width = 32, .height = 2, .data = {0x83, 0x81, 0x80, 5, 1}}, 100, read_failure);
}

}  // namespace
}  // namespace kalmosa::testing
