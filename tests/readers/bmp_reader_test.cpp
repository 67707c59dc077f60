// The BMP reader against pictures written by real encoders and decoded by bmptopnm, and
// against hand-made files for what no encoder writes.
#include "readers/bmp_iff_img_support.hpp"
#include "driver/formats.hpp"

namespace kalmosa::testing {
namespace {

// Appends the low `bytes` bytes of value, lowest first: 2835 is 0x0B13, so four bytes come out as
// 13 0B 00 00. `bytes` may be at most 4, since a shift by 32 or more is undefined for a 32-bit
// value.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The defaults describe an uncompressed 8-bit Windows picture of one pixel. Nothing checks the
// fields against each other, which lets a test state a height that its rows do not fill or a depth
// without a palette.
struct HandBmp {
  int bits = 8;
  int width = 1;
  int height = 1;
  std::vector<Rgb> palette;                    // as many entries as are stored
  std::vector<std::vector<std::uint8_t>> rows;  // stored rows, bottom row first, padding included
  bool os2 = false;
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t info_size = 40;
};

// Lays the fields out at the fixed offsets that the tests patch: the information header starts at
// byte 14 with its size, the pixels per metre are at 38 and 42, and a 40-byte header ends at 54,
// where the palette begins. With os2 the header has 12 bytes and 16-bit sizes, so the palette
// begins at 26.
std::vector<std::uint8_t> bmp_file(const HandBmp& s) {
  std::vector<std::uint8_t> out{'B', 'M'};
  put_le(out, 0, 4);  // file size, not read
  put_le(out, 0, 4);
  put_le(out, 0, 4);  // pixel offset, not read
  if (s.os2) {
    put_le(out, 12, 4);
    put_le(out, static_cast<std::uint32_t>(s.width), 2);
    put_le(out, static_cast<std::uint32_t>(s.height), 2);
    put_le(out, 1, 2);
    put_le(out, static_cast<std::uint32_t>(s.bits), 2);
  } else {
    put_le(out, s.info_size, 4);
    put_le(out, static_cast<std::uint32_t>(s.width), 4);
    put_le(out, static_cast<std::uint32_t>(s.height), 4);
    put_le(out, 1, 2);
    put_le(out, static_cast<std::uint32_t>(s.bits), 2);
    put_le(out, s.compression, 4);
    put_le(out, 0, 4);
    put_le(out, 2835, 4);
    put_le(out, 2835, 4);
    put_le(out, s.colours_used, 4);
    put_le(out, 0, 4);
    // Fills up a header longer than 40 bytes; at the default size nothing is added. info_size must
    // not be below 40, or the unsigned difference wraps to a huge count.
    out.insert(out.end(), s.info_size - 40, 0xEE);
  }
  // Entries are stored blue, green, red. The Windows form adds a fourth byte, the OS/2 form does
  // not, so the rows start at a different place in each.
  for (const Rgb& c : s.palette) {
    out.insert(out.end(), {c.b, c.g, c.r});
    if (!s.os2) out.push_back(0);
  }
  for (const auto& row : s.rows) out.insert(out.end(), row.begin(), row.end());
  return out;
}

// Spreads n greys evenly from 0 to 255: n = 16 gives steps of 17, n = 2 gives black and white. n
// must be at least 2 because of the division by n - 1.
std::vector<Rgb> grey_palette(int n) {
  std::vector<Rgb> p;
  for (int i = 0; i < n; ++i) {
    auto v = static_cast<std::uint8_t>(i * 255 / (n - 1));
    p.push_back({v, v, v});
  }
  return p;
}

// The work file a BMP picture of the given depth must give: palette greys scaled to the
// depth (1-bit rows keep their bits), and white bits after the last pixel.
std::vector<std::uint8_t> bmp_work_file(const RgbPicture& p, int bits, int white_bit) {
  // The width of one grey level at this depth: 16 for 4 bits, so a white of grey 252 becomes 252 /
  // 16 = 15, and 1 for 8 bits, where the grey is only cut to a whole number.
  const double step = 256.0 / (1 << bits);
  auto sample = [&](const Rgb& c) -> unsigned {
    if (bits == 1) return c.r > 127 ? 1 : 0;
    return static_cast<unsigned>(grey_of(c) / step);
  };
  return pack_rows(p, bits, sample, white_bit == 1);
}

TEST(BmpReader, EncodedPicturesMatchBmptopnm) {
  if (!have_program("ppmtobmp") || !have_program("bmptopnm")) GTEST_SKIP() << "netpbm missing";
  struct Case {
    std::string encoder;
    int colours;
    int width;
    int height;
    int bits;
    std::function<void(RunState&)> adjust;
  };
  // Opens a quoted Python command that each case using it has to close with its own quote.
  const std::string pil = "/usr/bin/python3 -c \"from PIL import Image; ";
  const Case cases[] = {
      {"ppmtobmp -windows -bpp 1 in.ppm > p.bmp", 2, 13, 5, 1, {}},
      {"ppmtobmp -windows -bpp 1 in.ppm > p.bmp", 2, 13, 5, 1, invert_option},
      {"ppmtobmp -os2 -bpp 1 in.ppm > p.bmp", 2, 37, 3, 1, {}},
      {"ppmtobmp -windows -bpp 4 in.ppm > p.bmp", 16, 13, 6, 4, {}},
      {"ppmtobmp -os2 -bpp 4 in.ppm > p.bmp", 16, 8, 4, 4, {}},
      {"ppmtobmp -windows -bpp 8 in.ppm > p.bmp", 200, 7, 9, 8, {}},
      {"ppmtobmp -os2 -bpp 8 in.ppm > p.bmp", 256, 21, 2, 8, {}},
      {"convert in.ppm -compress None -type Palette BMP3:p.bmp", 40, 11, 4, 8, {}},
      // The newer 124-byte information header.
      {"convert in.ppm -compress None -type Palette BMP:p.bmp", 16, 15, 3, 4, {}},
      {pil + "Image.open('in.ppm').convert('P', palette=Image.ADAPTIVE, colors=256).save('p.bmp')\"", 200, 19, 7,
       8, {}},
      {pil + "Image.open('in.ppm').convert('1', dither=Image.NONE).save('p.bmp')\"", 2, 13, 4, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoder);
    ScratchDir dir;
    write_palette_picture("in.ppm", c.width, c.height, c.colours);
    ASSERT_TRUE(encode(c.encoder + " 2>/dev/null"));
    // The reference is what bmptopnm makes of the encoded file, not in.ppm, so a change of colours
    // by the encoder does not count against the reader.
    const RgbPicture decoded = decode_to_rgb("bmptopnm p.bmp");
    ASSERT_EQ(decoded.width, c.width);
    const ReaderOutcome out = run_reader("p.bmp", reader_of("BMP"), c.adjust);
    ASSERT_EQ(out.exit_status, 0) << out.console;
    EXPECT_EQ(out.console, "Analysing BMP file p.bmp\n");
    // The work file has rows without the padding to four bytes that BMP uses: 13 pixels of 4 bits
    // take 7 bytes here and 8 in the picture.
    EXPECT_EQ(out.picture.line_length, (c.width * c.bits + 7) / 8);
    EXPECT_EQ(out.picture.bits_per_sample, c.bits);
    EXPECT_EQ(out.picture.grey, c.bits > 1);
    EXPECT_EQ(out.picture.data_offset, 0);
    EXPECT_TRUE(out.pcxtemp_made);
    EXPECT_EQ(out.raster_path, "pcxtemp.tmp");
    // The padding expected follows the run's own white_bit, which invert_option sets to 0. The two
    // cases with the same encoder command thus differ only in the three bits after the 13th pixel.
    const auto want = bmp_work_file(decoded, c.bits, out.picture.white_bit);
    EXPECT_EQ(out.raster, want) << first_difference(out.raster, want);
  }
}

TEST(BmpReader, PaletteGreysTopRowFirstAndNoStretching) {
  ScratchDir dir;
  // Two rows of an 8-bit picture: red and blue on top, black and white below.
  HandBmp s;
  s.width = 2;
  s.height = 2;
  s.palette = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
  // colours_used is 0, which stands for a full table at this depth, so all 256 entries must be
  // stored or the rows would be taken for palette entries.
  s.palette.resize(256);
  // The bottom row comes first, and each row of two pixels is padded to four bytes.
  s.rows = {{0, 1, 0, 0}, {2, 3, 0, 0}};
  // Pixels per metre whose low bytes would ask for stretching in another format.
  std::vector<std::uint8_t> bytes = bmp_file(s);
  // The low bytes become 10 and 11, a pair of the form n, n + 1. The reader still passes them on
  // as the aspect, so the missing giftemp file shows that the pair is not acted on.
  bytes[38] = 10, bytes[42] = 11;
  write_file("p.bmp", bytes);
  const ReaderOutcome out = run_reader("p.bmp", reader_of("BMP"));
  ASSERT_EQ(out.exit_status, 0) << out.console;
  // The values fit weights of 0.287, 0.589 and 0.114: red gives 73.2, blue 29.1 and white 252.4,
  // each cut to a whole number. The top row leads, although it is stored last.
  EXPECT_EQ(out.raster, (std::vector<std::uint8_t>{73, 29, 0, 252}));
  EXPECT_FALSE(out.giftemp_made);
  EXPECT_EQ(out.aspect_x, 10);
  EXPECT_EQ(out.aspect_y, 11);
}

TEST(BmpReader, ShortPaletteAndFilesThatEndEarly) {
  ScratchDir dir;
  // Three colours used of 256: the rows follow the three entries.
  HandBmp s;
  s.width = 3;
  s.height = 3;
  s.palette = {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}};
  s.colours_used = 3;
  s.rows = {{2, 2, 2, 0}, {0, 1, 2, 0}};  // the top row is missing from the file
  write_file("p.bmp", bmp_file(s));
  const ReaderOutcome out = run_reader("p.bmp", reader_of("BMP"));
  ASSERT_EQ(out.exit_status, 0) << out.console;
  // The two stored rows fill the bottom and the middle of the picture, and the absent top row
  // reads as zeros. The middle grey of 128 comes out as 126, because 128 * 0.99 = 126.72 is cut
  // and not rounded.
  EXPECT_EQ(out.raster, (std::vector<std::uint8_t>{0, 0, 0, 0, 126, 252, 252, 252, 252}));

  // A header that claims to be longer than the file leaves nothing but zeros to read.
  std::vector<std::uint8_t> bytes = bmp_file(s);
  // Bytes 14 to 17 hold only the header size. Width and height stay intact, so nine samples are
  // still delivered and the run ends normally.
  bytes[14] = bytes[15] = bytes[16] = bytes[17] = 0xFF;
  write_file("p.bmp", bytes);
  const ReaderOutcome endless = run_reader("p.bmp", reader_of("BMP"));
  ASSERT_EQ(endless.exit_status, 0) << endless.console;
  EXPECT_EQ(endless.raster, std::vector<std::uint8_t>(9, 0));
}

TEST(BmpReader, OddWidthsGetWhitePadBits) {
  ScratchDir dir;
  struct Case {
    int bits;
    int width;
    std::vector<std::uint8_t> row;  // one stored row
    std::function<void(RunState&)> adjust;
    std::vector<std::uint8_t> want;
  };
  // In the first case 13 pixels use five bits of the second byte: 0xA0 is 10100 and three spare
  // bits, which become 1 and give 0xA7. Inverted, the white bit is 0, so the stored 0xAF ends as
  // 0xA8. At 4 bits the spare low nibble is set to F or 0 in the same way.
  const Case cases[] = {
      {1, 13, {0xAA, 0xA0, 0, 0}, {}, {0xAA, 0xA7}},
      {1, 13, {0xAA, 0xAF, 0, 0}, invert_option, {0xAA, 0xA8}},
      {4, 3, {0x0F, 0x00, 0, 0}, {}, {0x0F, 0x0F}},
      {4, 3, {0x0F, 0x0F, 0, 0}, invert_option, {0x0F, 0x00}},
      {2, 3, {0xE4, 0, 0, 0}, {}, {0xE7}},  // other depths are copied as they are
  };
  for (const Case& c : cases) {
    HandBmp s;
    s.bits = c.bits;
    s.width = c.width;
    // The 2-bit picture carries 256 entries as well. The reader has to pass over all of them to
    // reach the row; after four entries it would take palette bytes for pixels.
    s.palette = grey_palette(c.bits == 4 ? 16 : c.bits == 1 ? 2 : 256);
    s.rows = {c.row};
    write_file("p.bmp", bmp_file(s));
    const ReaderOutcome out = run_reader("p.bmp", reader_of("BMP"), c.adjust);
    ASSERT_EQ(out.exit_status, 0) << out.console;
    EXPECT_EQ(out.raster, c.want) << c.bits << " bits, width " << c.width;
  }
}

TEST(BmpReader, Refusals) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  // None of these pictures has rows, and the 24-bit one has no palette either, because each
  // refusal must come from the header alone.
  HandBmp deep;
  deep.bits = 24;
  HandBmp rle;
  rle.compression = 1;
  rle.palette = grey_palette(256);
  HandBmp wide;
  // At 8 bits the width equals the bytes per row, so this is one past the limit of 3000. The OS/2
  // copy takes the same width through the 16-bit field of the short header.
  wide.width = 3001;
  wide.palette = grey_palette(256);
  HandBmp wide_os2 = wide;
  wide_os2.os2 = true;
  const Case cases[] = {
      {"GIF signature", {'G', 'I', 'F', '8', '9', 'a'}, "No windows bitmap GI\n"},
      {"24 bits", bmp_file(deep), "only up to 256 colors supported\nkalmosa: hint: save the picture as PNG to convert it\n"},
      {"RLE8", bmp_file(rle), "compression not supported yet\n"},
      {"3001 bytes a row", bmp_file(wide), "File not processable, width > 3000 bytes\n"},
      {"OS/2, 3001 bytes a row", bmp_file(wide_os2), "File not processable, width > 3000 bytes\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file("p.bmp", c.bytes);
    const ReaderOutcome out = run_reader("p.bmp", reader_of("BMP"));
    EXPECT_EQ(out.exit_status, 1) << c.name;
    // The whole console text is compared, so a refusal may print nothing beyond the opening line
    // and its own message.
    EXPECT_EQ(out.console, std::string("Analysing BMP file p.bmp\n") + c.message) << c.name;
    EXPECT_TRUE(out.pcxtemp_made) << c.name;  // made before the refusal; the end of the run removes it
  }
}

TEST(BmpReader, RealRleFileIsRefused) {
  if (!have_program("convert")) GTEST_SKIP() << "ImageMagick missing";
  ScratchDir dir;
  // Forty colours need more than 4 bits a pixel, so the encoder has to write an 8-bit palette
  // picture. It is refused with the same message as the hand-made header with compression 1.
  write_palette_picture("in.ppm", 9, 4, 40);
  ASSERT_EQ(run_command({"convert", "in.ppm", "-type", "Palette", "-compress", "RLE", "BMP3:p.bmp"}).exit_status, 0);
  const ReaderOutcome out = run_reader("p.bmp", reader_of("BMP"));
  EXPECT_EQ(out.exit_status, 1);
  EXPECT_EQ(out.console, "Analysing BMP file p.bmp\ncompression not supported yet\n");
}

}  // namespace
}  // namespace kalmosa::testing
