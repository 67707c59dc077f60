// The PNG, JPEG and netpbm readers: pictures from real encoders must give the same fonts,
// byte for byte, as their samples written as a pure bitmap; wide pictures are reduced;
// bad files are refused with a message that names them, and leave nothing behind.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <jpeglib.h>

#include "driver/driver.hpp"
#include "readers/bmp_iff_img_support.hpp"
#include "readers/encoded_pictures.hpp"
#include "readers/grey_rows.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

namespace fs = std::filesystem;
using namespace encoded;

// netpbm's decoding of a PNG file (appended) as 8-bit samples.
constexpr const char* kPngToGrey = "sh -c 'pngtopam \"$0\" | pamdepth 255'";

// Table-driven: a row gives a file name, the shell command that makes the file, the kind of
// samples its fonts must match and, where the reader's result is judged against another decoder,
// that decoder's command. The last field adds converter options. A new format or layout needs only
// a new row.
TEST(ModernReaders, PicturesFromEncodersGiveTheFontsOfTheirSamples) {
  if (!have_tools()) GTEST_SKIP() << "netpbm, libjpeg-turbo-progs, ImageMagick or Pillow missing";
  // The commands and file names below are relative, so the scratch directory has to be set up
  // before write_sources() and the first encoder.
  ScratchDir dir;
  write_sources();
  // Opens a double-quoted Python program that the shell passes on. A row that uses it must close
  // the program with \" itself, and may use only single quotes inside.
  const std::string pil = "/usr/bin/python3 -c \"from PIL import Image; ";
  // The order of the rows matters in two places: interlaced-rgba.png is converted from rgba.png
  // and interlaced-ga.png from greyalpha.png, so the rows that make those inputs must stay ahead
  // of them.
  const Case cases[] = {
      {"grey.png", "pnmtopng g.pgm > grey.png", Expect::grey},
      {"GREY.PNG", (pil + "Image.open('g.pgm').save('GREY.PNG')\""), Expect::grey},
      {"grey16.png", "pnmtopng g16.pgm > grey16.png", Expect::grey},
      // Grey below 8 bits, widened by the reader: against netpbm's own decoding.
      {"grey4.png", "pamdepth 15 g.pgm | pnmtopng > grey4.png", Expect::decoded_grey, kPngToGrey},
      {"grey2-interlaced.png", "pamdepth 3 g.pgm | pnmtopng -interlace > grey2-interlaced.png", Expect::decoded_grey,
       kPngToGrey},
      {"rgb.png", "pnmtopng c.ppm > rgb.png", Expect::colour},
      {"rgb16.png", "pnmtopng c16.ppm > rgb16.png", Expect::colour},
      // Black is the transparent colour, and transparent is paper: without the white dot
      // (-wn) the same as white.
      {"keyed.png", "pnmtopng -transparent =#000000 g.pgm > keyed.png", Expect::grey_keyed, nullptr, {"-wn"}},
      // Only the first frame of an animation; the second is the negative.
      {"animated.png",
       pil + "from PIL import ImageOps; g = Image.open('g.pgm'); "
             "g.save('animated.png', save_all=True, append_images=[ImageOps.invert(g)], duration=100)\"",
       Expect::grey},
      {"rgba.png", (pil + "c = Image.open('c.ppm'); c.putalpha(Image.open('a.pgm')); c.save('rgba.png')\""),
       Expect::colour_alpha},
      {"greyalpha.png", (pil + "g = Image.open('g.pgm'); g.putalpha(Image.open('a.pgm')); g.save('greyalpha.png')\""),
       Expect::grey_alpha},
      {"palette.png", "/usr/bin/convert p.ppm PNG8:palette.png", Expect::palette},
      {"interlaced.png", "pnmtopng -interlace c.ppm > interlaced.png", Expect::colour},
      {"interlaced-grey.Png", "/usr/bin/convert g.pgm -interlace PNG PNG:interlaced-grey.Png", Expect::grey},
      // The passes of 8-bit pictures with alpha, decoded in their own layout.
      {"interlaced-rgba.png", "/usr/bin/convert rgba.png -interlace PNG PNG32:interlaced-rgba.png",
       Expect::colour_alpha},
      {"interlaced-ga.png", "/usr/bin/convert greyalpha.png -interlace PNG PNG:interlaced-ga.png", Expect::grey_alpha},
      {"bits.png", "pnmtopng b.pbm > bits.png", Expect::bits},
      {"bits-interlaced.png", "pnmtopng -interlace b.pbm > bits-interlaced.png", Expect::bits},
      // Two palette colours, a dark red and a pale yellow, at one bit a pixel.
      {"bits-palette.png",
       (pil + "b = Image.open('b.pbm').convert('L'); p = Image.new('P', b.size); "
              "p.putdata([1 if v else 0 for v in b.getdata()]); p.putpalette([200, 30, 30, 240, 250, 200]); "
              "p.save('bits-palette.png', bits=1)\""),
       Expect::bits},
      {"grey.jpg", "cjpeg -grayscale g.pgm > grey.jpg", Expect::decoded_grey, "djpeg -grayscale -pnm"},
      {"colour.JPEG", "cjpeg -quality 90 c.ppm > colour.JPEG", Expect::decoded_grey, "djpeg -grayscale -pnm"},
      {"progressive.jpe", "cjpeg -progressive c.ppm > progressive.jpe", Expect::decoded_grey, "djpeg -grayscale -pnm"},
      {"magick.jpg", "/usr/bin/convert c.ppm -quality 80 magick.jpg", Expect::decoded_grey, "djpeg -grayscale -pnm"},
      {"pillow.jpg", (pil + "Image.open('c.ppm').save('pillow.jpg')\""), Expect::decoded_grey,
       "djpeg -grayscale -pnm"},
      {"raw.pgm", (pil + "Image.open('g.pgm').save('raw.pgm')\""), Expect::grey},
      {"plain.pgm", "pnmtoplainpnm g.pgm > plain.pgm", Expect::grey},
      {"deep.pgm", "pamdepth 1000 g.pgm > deep.pgm", Expect::decoded_grey, "pamdepth 255"},
      {"deep16.pgm", "cp g16.pgm deep16.pgm", Expect::decoded_grey, "pamdepth 255"},
      {"raw.ppm", "/usr/bin/convert c.ppm PPM:raw.ppm", Expect::colour},
      {"plain.ppm", "pnmtoplainpnm c.ppm > plain.ppm", Expect::colour},
      {"deep.PPM", "pamdepth 4000 c.ppm > deep.PPM", Expect::decoded_colour, "pamdepth 255"},
      {"raw.pbm", (pil + "Image.open('b.pbm').save('raw.pbm')\""), Expect::bits},
      {"plain.pbm", "pnmtoplainpnm b.pbm > plain.pbm", Expect::bits},
      {"any.pnm", "pnmtoplainpnm g.pgm > any.pnm", Expect::grey},
  };
  for (const Case& c : cases) {
    // Puts the file name into the message of a failure inside the shared helper, which otherwise
    // would not tell which row was at work.
    SCOPED_TRACE(c.file);
    expect_fonts_of_samples(c);
  }
}

// The reduction of too-wide pictures, against block means (for a bilevel picture: a block
// with any black pixel is black) worked out pixel by pixel.
struct Collected {
  // Each row is stored as a copy of its n bytes, so the later comparison does not depend on the
  // caller's buffer after the call.
  std::vector<std::vector<std::uint8_t>> rows;
  // The returned function holds `this`: the Collected must not move and must outlive the GreyRows
  // that calls it. The tests therefore declare it first.
  GreyRows::Sink sink() {
    return [this](const std::uint8_t* row, std::size_t n) { rows.emplace_back(row, row + n); };
  }
};

// A bilevel picture has one black pixel in `one_in` (about), as a scan's dots and lines:
// 3 makes most reduced blocks black, 97 leaves single dots.
std::vector<std::uint8_t> picture_of(std::uint32_t w, std::uint32_t h, bool bilevel, std::uint32_t one_in = 3) {
  std::vector<std::uint8_t> p(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // A fixed formula, so a failure repeats exactly. The product term changes the pattern from
      // row to row, so mixed-up rows or columns show. For x = 10, y = 2 the sum is 370 + 202 + 1 *
      // 5 = 577, which gives grey 65.
      std::uint32_t v = (x * 37 + y * 101 + (x / 7) * (y + 3)) % 256;
      // Takes the remainder of the full sum, not of the grey value above. The same 577 leaves 1
      // when divided by 3, so that pixel is white; a remainder of 0 makes it black.
      if (bilevel) v = (x * 37 + y * 101 + (x / 7) * (y + 3)) % one_in == 0 ? 0 : 255;
      p[std::size_t{y} * w + x] = static_cast<std::uint8_t>(v);
    }
  return p;
}

// Takes one byte a pixel, row after row, and returns the rows as the sink should get them: a byte
// a block for grey; for bilevel a bit a block, highest bit first, set for white. white_bit affects
// only the padding after the last block. With f = 1 the blocks are single pixels.
std::vector<std::vector<std::uint8_t>> expected_reduction(const std::vector<std::uint8_t>& p, std::uint32_t w,
                                                          std::uint32_t h, std::uint32_t f, bool bilevel,
                                                          int white_bit) {
  // Rounds up, so leftover pixels get a block of their own: 3001 x 5 at f = 2 becomes 1501 x 3,
  // with the last column and the last row of blocks only one pixel thick.
  const std::uint32_t ow = (w + f - 1) / f, oh = (h + f - 1) / f;
  std::vector<std::vector<std::uint8_t>> rows;
  for (std::uint32_t oy = 0; oy < oh; ++oy) {
    // Zero bits mean black, so a bilevel row starts all black and only blocks without ink are set
    // below. Its size is rounded up to whole bytes: 13 blocks take 2.
    std::vector<std::uint8_t> row(bilevel ? (ow + 7) / 8 : ow, 0);
    for (std::uint32_t ox = 0; ox < ow; ++ox) {
      double sum = 0;
      int count = 0, black = 0;
      // std::min cuts the block off at the picture's edges, and `count` then holds the pixels
      // really there. Dividing by f * f instead would darken partial blocks: the corner block of
      // 3001 x 5 has one pixel, not four.
      for (std::uint32_t y = oy * f; y < std::min(h, oy * f + f); ++y)
        for (std::uint32_t x = ox * f; x < std::min(w, ox * f + f); ++x) {
          std::uint8_t v = p[std::size_t{y} * w + x];
          sum += v;
          black += v < 128;
          ++count;
        }
      // std::round takes halves upwards here: a block of four samples with the sum 10 has the mean
      // 2.5 and must come out as 3. Plain truncation in the reader would fail the comparison.
      if (!bilevel)
        row[ox] = static_cast<std::uint8_t>(std::round(sum / count));
      else if (black == 0)
        row[ox / 8] = static_cast<std::uint8_t>(row[ox / 8] | (0x80 >> (ox % 8)));
    }
    // Fills the rest of the last byte with ones when white_bit is 1. With 13 blocks, bits 13 to 15
    // are set, which adds 0x07 to the second byte. A count divisible by 8 needs no padding, and
    // with white_bit 0 the bits stay zero.
    if (bilevel && white_bit == 1)
      for (std::uint32_t x = ow; x % 8 != 0; ++x) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
    rows.push_back(row);
  }
  return rows;
}

// The expected factor is the smallest whole number that brings the rounded-up width to at most
// 3000 grey samples or 24000 bilevel pixels; packed eight to a byte, the latter also fill 3000
// bytes.
TEST(GreyRows, WholeFactorThatFitsTheRowBuffers) {
  // The widths sit on both sides of the limits: 6000 still fits at 1:2, while 6001 would leave
  // 3001 blocks and so needs 1:3. 65535 / 3000 is 21.8, hence 22.
  const struct {
    std::uint32_t width;
    bool bilevel;
    std::uint32_t factor;
  } cases[] = {{1, false, 1},     {3000, false, 1},  {3001, false, 2},  {6000, false, 2}, {6001, false, 3},
               {65535, false, 22}, {24000, true, 1}, {24001, true, 2},  {65535, true, 3}};
  for (const auto& c : cases) EXPECT_EQ(GreyRows::factor_for(c.width, c.bilevel), c.factor) << c.width;
}

// Feeds one picture to GreyRows by each of its ways in, whole rows, interlaced pieces and packed
// bits, and wants the same output from each. A change to one path that alters the blocks or the
// padding shows up against the others.
TEST(GreyRows, BlockMeansAndInkedBlocksWithPartialBlocksAtTheEdges) {
  // The sizes are chosen for their edges: 48003 x 7 is reduced by 3 to 16001 x 3 blocks, so the
  // last row of blocks covers a single picture row and the last byte of each output row holds one
  // block and seven padding bits.
  const struct {
    std::uint32_t width, height;
    bool bilevel;
    int white_bit;
    std::uint32_t one_in = 3;
  } cases[] = {{3001, 5, false, 1},    {6001, 4, false, 1},        {53, 3, false, 1},
               {24001, 3, true, 1},    {24001, 3, true, 0},        {48003, 7, true, 1},
               {13, 2, true, 1},       {24001, 5, true, 1, 97},    {65535, 8, true, 0, 97},
               {48064, 6, true, 1, 89}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.bilevel ? " bilevel" : " grey") + " 1 in " + std::to_string(c.one_in));
    const std::vector<std::uint8_t> p = picture_of(c.width, c.height, c.bilevel, c.one_in);
    // The factor comes from the class under test, so a wrong one would not be noticed here; the
    // test of factor_for above guards it.
    const std::uint32_t f = GreyRows::factor_for(c.width, c.bilevel);
    const auto expected = expected_reduction(p, c.width, c.height, f, c.bilevel, c.white_bit);

    Collected pushed;
    GreyRows rows(c.width, c.height, c.bilevel, static_cast<std::uint8_t>(c.white_bit), pushed.sink());
    // push() takes no row number, so the rows must come from top to bottom, each once. The output
    // is compared only after finish().
    for (std::uint32_t y = 0; y < c.height; ++y) rows.push(p.data() + std::size_t{y} * c.width);
    rows.finish();
    EXPECT_EQ(rows.out_rows(), expected.size());
    EXPECT_EQ(pushed.rows, expected);

    // The same picture in the seven passes of an interlaced PNG.
    Collected placed;
    // A second GreyRows for the same picture, since the first has been finished. place() is told
    // the row, the first column and the column step, because the pieces do not arrive in picture
    // order.
    GreyRows pieces(c.width, c.height, c.bilevel, static_cast<std::uint8_t>(c.white_bit), placed.sink());
    // Start and step of the seven Adam7 passes. Together they cover each pixel exactly once: the
    // last pass brings the odd rows whole, the ones before it the even rows in parts.
    const std::uint32_t row_start[7] = {0, 0, 4, 0, 2, 0, 1}, row_step[7] = {8, 8, 8, 4, 4, 2, 2};
    const std::uint32_t col_start[7] = {0, 4, 0, 2, 0, 1, 0}, col_step[7] = {8, 8, 4, 4, 2, 2, 1};
    std::vector<std::uint8_t> part(c.width);
    for (int pass = 0; pass < 7; ++pass)
      for (std::uint32_t y = row_start[pass]; y < c.height; y += row_step[pass]) {
        // Packs the pass's pixels of this row side by side, as a decoder hands them over. At width
        // 13 the second pass has columns 4 and 12, so n is 2. In a picture of 2 rows, the passes
        // that start at row 2 or 4 place nothing.
        std::uint32_t n = 0;
        for (std::uint32_t x = col_start[pass]; x < c.width; x += col_step[pass]) part[n++] = p[std::size_t{y} * c.width + x];
        pieces.place(y, col_start[pass], col_step[pass], part.data(), n);
      }
    // Nothing may reach the sink before finish(), even though the last pass has by now filled the
    // remaining pixels.
    EXPECT_TRUE(placed.rows.empty());
    pieces.finish();
    EXPECT_EQ(placed.rows, expected);
    // What follows packs pixels into single bits, which only a bilevel picture allows.
    if (!c.bilevel) continue;

    // The same rows packed as 1-bit files store them, 0 or 1 for black, with garbage in
    // the bits beyond the picture; and a palette of two blacks, or of two whites.
    const struct {
      // Says for each bit value whether it stands for black, so both may be the same colour.
      BitColours colours;
      bool all_black, all_white;
    } packings[] = {{kZeroIsBlack, false, false}, {kOneIsBlack, false, false}, {{true, true}, true, false},
                    {{false, false}, false, true}};
    for (const auto& packing : packings) {
      SCOPED_TRACE(std::to_string(packing.colours.zero_black) + std::to_string(packing.colours.one_black));
      std::vector<std::uint8_t> solid(p.size(), packing.all_black ? 0 : 255);
      // When both bit values have one colour, the result must be a solid picture whatever the bits
      // are; otherwise it is the reduction already expected of the unpacked rows.
      const auto want = packing.all_black || packing.all_white
                            ? expected_reduction(solid, c.width, c.height, f, true, c.white_bit)
                            : expected;
      Collected bits;
      GreyRows packed(c.width, c.height, true, static_cast<std::uint8_t>(c.white_bit), bits.sink());
      std::vector<std::uint8_t> row((c.width + 7) / 8);
      for (std::uint32_t y = 0; y < c.height; ++y) {
        // The row buffer is reused and bits are only ever switched on, so the previous row must be
        // wiped first.
        std::fill(row.begin(), row.end(), std::uint8_t{0});
        for (std::uint32_t x = 0; x < c.width; ++x) {
          const bool black = p[std::size_t{y} * c.width + x] < 128;
          // For the one-coloured palettes a chequerboard makes sure both bit values occur.
          // Otherwise the bit is set where the pixel's colour is that of bit value 1: on black
          // pixels if one_black is true, on white ones if not.
          const bool bit = packing.all_black || packing.all_white ? (x + y) % 2 == 0 : black == packing.colours.one_black;
          if (bit) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
        }
        // The garbage changes from row to row: at width 13, row 0 sets bits 13 and 15 (0x05) and
        // row 1 sets bit 14 (0x02). If push_bits() let them through, a white block at the edge
        // could turn black or the padding could differ.
        for (std::uint32_t x = c.width; x % 8 != 0; ++x)
          row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | ((x + y) % 2 ? 0x80 >> (x % 8) : 0));
        packed.push_bits(row.data(), packing.colours);
      }
      packed.finish();
      EXPECT_EQ(bits.rows, want);
    }
  }
}

// Block means of a PGM's samples, as a pure bitmap of one byte a pixel.
std::vector<std::uint8_t> reduced_pgm(const std::string& path, std::uint32_t f, std::uint32_t& out_width) {
  const std::vector<std::uint8_t> bytes = read_file(path);
  // Parses the header from the first 32 bytes, so the file must be at least that long, and the
  // four header fields must fit there without comments.
  std::istringstream header(std::string(bytes.begin(), bytes.begin() + 32));
  std::string magic;
  std::uint32_t w = 0, h = 0, maxval = 0;
  header >> magic >> w >> h >> maxval;
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns one.
  EXPECT_EQ(magic, "P5");
  // Counts the raster back from the end of the file, which avoids working out where the header
  // stops. It holds only for one-byte samples, that is, a maxval of at most 255.
  const std::vector<std::uint8_t> samples(bytes.end() - static_cast<std::ptrdiff_t>(std::size_t{w} * h), bytes.end());
  std::vector<std::uint8_t> raw;
  for (const auto& row : expected_reduction(samples, w, h, f, false, 1)) raw.insert(raw.end(), row.begin(), row.end());
  // The raw file written from these bytes carries no width, so the caller needs it for the
  // reference run's -l option.
  out_width = (w + f - 1) / f;
  return raw;
}

// Each wide picture is converted directly, and its expected reduction is converted as a headerless
// bitmap; the two runs must give the same outputs. The pictures are 4000, 7000 and 11000 pixels
// wide, for the factors 2, 3 and 4.
TEST(ModernReaders, WidePicturesAreReducedOnReading) {
  if (!have_tools()) GTEST_SKIP() << "netpbm, libjpeg-turbo-progs, ImageMagick or Pillow missing";
  ScratchDir dir;
  ASSERT_TRUE(encode("/usr/bin/python3 -c \"from PIL import Image; "
                     "Image.radial_gradient('L').resize((4000, 2600)).save('photo.pgm'); "
                     "Image.linear_gradient('L').resize((7000, 90)).save('strip.pgm'); "
                     "Image.radial_gradient('L').resize((11000, 60)).save('band.pgm')\""));
  struct Case {
    std::string file, encoder;
    std::uint32_t factor;
    const char* oracle;  // the decoder's samples (JPEG), else the block means of the source
    // The PGM to take block means of; null when the oracle's own output is already reduced.
    const char* source;
  };
  const Case cases[] = {
      {"photo.png", "pnmtopng photo.pgm > photo.png", 2, nullptr, "photo.pgm"},
      // The decoder scales by 1/2 itself.
      {"photo.jpg", "cjpeg photo.pgm > photo.jpg", 2, "djpeg -grayscale -scale 1/2 -pnm photo.jpg", nullptr},
      {"band.jpg", "cjpeg band.pgm > band.jpg", 4, "djpeg -grayscale -scale 1/4 -pnm band.jpg", nullptr},
      // No decoder scale gives 1:3: the block means of the whole decoded picture.
      {"strip.jpg", "cjpeg strip.pgm > strip.jpg", 3, "djpeg -grayscale -pnm strip.jpg > strip-decoded.pgm",
       "strip-decoded.pgm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(encode(c.encoder));
    std::vector<std::uint8_t> raw;
    std::uint32_t width = 0;
    // Here the oracle writes its picture to standard output. The picture is grey, so the red value
    // of a pixel serves as its sample.
    if (c.source == nullptr) {
      RgbPicture decoded = decode_to_rgb(c.oracle);
      for (const Rgb& px : decoded.pixels) raw.push_back(px.r);
      width = static_cast<std::uint32_t>(decoded.width);
    } else {
      // The oracle writes the file that `source` names, so it must run before reduced_pgm() reads
      // it. The PNG row has no oracle: PNG is lossless, and the original PGM will do.
      if (c.oracle != nullptr) {
        ASSERT_TRUE(encode(c.oracle));
      }
      raw = reduced_pgm(c.source, c.factor, width);
    }
    // The extension stays in the name, which keeps the runs of photo.png and photo.jpg apart.
    const std::string stem = fs::path(c.file).stem().string() + fs::path(c.file).extension().string();
    write_file(stem + ".raw", raw);
    RunResult reference = convert_in("ref-" + stem, stem + ".raw", {"-gy", "-l" + std::to_string(width)});
    ASSERT_EQ(reference.exit_status, 0) << reference.output;
    RunResult r = convert_in("out-" + stem, c.file, {});
    ASSERT_EQ(r.exit_status, 0) << r.output;
    // The factor has to be announced to the user as well as applied; for strip.jpg the line says
    // 1:3.
    EXPECT_NE(r.output.find("kalmosa: reducing the picture by 1:" + std::to_string(c.factor) +
                            " to fit 3000 pixels a row\n"),
              std::string::npos)
        << r.output;
    expect_same_outputs("out-" + stem, "ref-" + stem, c.file);
  }
}

// A CRC-32 as PNG chunks carry it, to make headers that are sound but for what they say.
std::uint32_t crc32_of(const std::uint8_t* data, std::size_t n) {
  // The register starts as all ones and is complemented at the end, as PNG prescribes; a decoder
  // would reject a checksum made without either.
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // One bit at a time, lowest first: 0u - (crc & 1u) is a mask of all ones when the bit shifted
    // out is 1, else zero, so the polynomial is applied only then.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A literal passed here ends at its first zero byte, so the cases below keep zero bytes out of
// their text.
std::vector<std::uint8_t> text_bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ModernReaders, BadFilesAreRefusedWithTheirNameAndLeaveNothingBehind) {
  if (!have_tools()) GTEST_SKIP() << "netpbm, libjpeg-turbo-progs, ImageMagick or Pillow missing";
  ScratchDir dir;
  write_sources();
  ASSERT_TRUE(encode("pnmtopng g.pgm > good.png && cjpeg c.ppm > good.jpg && "
                     "/usr/bin/convert c.ppm -colorspace CMYK cmyk.jpg"));
  const std::vector<std::uint8_t> png = read_file("good.png"), jpg = read_file("good.jpg");
  // Gives the offset of a chunk's four type letters. The chunk's length lies in the 4 bytes before
  // it and the data starts 4 bytes after it. If the tag is absent, the result is the size of the
  // file.
  auto find = [&](const char* tag) {
    auto it = std::search(png.begin(), png.end(), tag, tag + 4);
    return static_cast<std::size_t>(it - png.begin());
  };
  // Flips the given bits of one byte in a copy, so the cases cannot disturb one another.
  // changed(1, 0x20), for instance, turns the P of the signature into p.
  auto changed = [&](std::size_t at, std::uint8_t bits) {
    std::vector<std::uint8_t> out = png;
    out[at] = static_cast<std::uint8_t>(out[at] ^ bits);
    return out;
  };
  const std::size_t idat = find("IDAT");
  // The length is stored high byte first. find() stops at the first IDAT, so the Adler-32 case
  // below relies on the whole stream being in one chunk: only then are that chunk's last bytes the
  // checksum.
  const std::size_t idat_length = (std::size_t{png[idat - 4]} << 24) | (png[idat - 3] << 16) | (png[idat - 2] << 8) | png[idat - 1];
  std::vector<std::uint8_t> huge = png;  // 70000 pixels wide, with a sound checksum
  // The width starts at offset 16, after 8 bytes of signature and the 4-byte length and type of
  // IHDR. With the top byte left at zero, these give 0x00011170 = 70000.
  huge[16 + 1] = 0x01, huge[16 + 2] = 0x11, huge[16 + 3] = 0x70;
  // A chunk's CRC covers its type and data but not its length: 4 + 13 bytes from offset 12, so the
  // CRC itself is at 29. Without the new one the file would be refused for its checksum, not its
  // width.
  const std::uint32_t crc = crc32_of(huge.data() + 12, 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  // The zlib stream's Adler-32 wrong under a sound chunk CRC: the product checks both.
  std::vector<std::uint8_t> adler = changed(idat + 4 + idat_length - 1, 1);
  const std::uint32_t idat_crc = crc32_of(adler.data() + idat, 4 + idat_length);
  for (int i = 0; i < 4; ++i) adler[idat + 4 + idat_length + i] = static_cast<std::uint8_t>(idat_crc >> (24 - 8 * i));

  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    // Only the start of the message after the file name; for data.png the decoder's own wording
    // after "broken PNG file: " is left open.
    std::string problem;
  };
  // The cuts follow the format: no-end.png loses the 12 bytes of the empty IEND chunk, and
  // checksum.png has a bit flipped in the first CRC byte after the IDAT data. short16.ppm needs 2
  // rows of 3 two-byte samples, 12 bytes, and has 7.
  const Case cases[] = {
      {"signature.png", changed(1, 0x20), "not a PNG file"},
      {"truncated.png", {png.begin(), png.begin() + static_cast<std::ptrdiff_t>(idat + 20)}, "the PNG file ends early"},
      {"no-end.png", {png.begin(), png.end() - 12}, "the PNG file ends early"},
      {"checksum.png", changed(idat + 4 + idat_length, 1), "broken PNG file: invalid chunk checksum"},
      {"data.png", changed(idat + 12, 0x55), "broken PNG file: "},
      {"adler.png", adler, "broken PNG file: IDAT stream error"},
      {"huge.png", huge, "a PNG picture more than 65535 pixels wide or high is not read"},
      {"truncated.jpg", {jpg.begin(), jpg.begin() + static_cast<std::ptrdiff_t>(jpg.size() / 2)},
       "broken JPEG file: Premature end of JPEG file"},
      {"garbage.jpeg", text_bytes("GIF89a, not a JPEG"), "broken JPEG file: Not a JPEG file"},
      {"cmyk.jpg", read_file("cmyk.jpg"), "CMYK JPEG pictures are not read"},
      {"maxval.pgm", text_bytes("P2 2 2 0\n0 0 0 0\n"), "impossible netpbm header: maxval 0"},
      {"maxval.ppm", text_bytes("P6 1 1 65536\n"), "impossible netpbm header: maxval above 65535"},
      {"width.pbm", text_bytes("P4 0 2\n"), "impossible netpbm header: width 0"},
      {"height.pgm", text_bytes("P5 2 # comment\n 0 255\n"), "impossible netpbm header: height 0"},
      {"huge.pgm", text_bytes("P5 70000 2 255\n"), "a netpbm picture more than 65535 pixels wide or high is not read"},
      {"short.pgm", text_bytes("P5 4 4 255\n0123456789"), "the raster ends before its last row"},
      {"short16.ppm", text_bytes("P6 1 2 1000\n\x01\x02\x03\x01\x02\x03\x01"), "the raster ends before its last row"},
      {"short.pbm", text_bytes("P1 3 2\n0 1 0\n1 0"), "the raster ends before its last row"},
      {"above.pgm", text_bytes("P2 2 1 10\n5 11\n"), "a sample is above the maxval"},
      {"above16.pgm", text_bytes("P5 1 1 1000\n\xFF\xFF"), "a sample is above the maxval"},
      {"plain.pbm", text_bytes("P1 3 2\n0 1 0\n1 2 0"), "broken plain PBM raster"},
      {"pam.pnm", text_bytes("P7\nWIDTH 1\n"), "not a netpbm file"},
      {"header.ppm", text_bytes("P6 12 x"), "impossible netpbm header: no height"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "run-" + c.name;
    // A folder for each case, so that whatever the run leaves behind can be told from the files of
    // the other cases.
    fs::create_directory(folder);
    write_file(folder + "/" + c.name, c.bytes);
    fs::current_path(folder);
    RunResult r = run_kalmosa_binary({"-fpict", c.name});
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_NE(r.output.find("kalmosa: " + c.name + ": " + c.problem), std::string::npos) << r.output;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(".")) left.push_back(entry.path().filename().string());
    // The input must be the only file left: a refused picture may not leave a partial output or a
    // temporary file.
    EXPECT_EQ(left, std::vector<std::string>{c.name});
    EXPECT_EQ(read_file(c.name), c.bytes);
    // The next case's folder is given by a relative path, so the loop must return here. The checks
    // above are EXPECTs, which do not leave the test early and skip it.
    fs::current_path(dir.path());
  }
}

TEST(ModernReaders, HintsAfterRefusalsOfTodaysPictures) {
  if (!have_tools()) GTEST_SKIP() << "netpbm, libjpeg-turbo-progs, ImageMagick or Pillow missing";
  ScratchDir dir;
  write_sources();
  // Only the beginning of the hint, without a line end, since the list of formats goes on after
  // it.
  const std::string width_hint = "kalmosa: hint: pictures are read from PNG (png)";
  const std::string png_hint = "kalmosa: hint: save the picture as PNG to convert it\n";
  // 100 bytes do not divide by 30, which is what the -l30 case needs: 3 rows and 10 bytes over.
  write_file("photo.raw", std::vector<std::uint8_t>(100, 0xFF));
  write_file("photo.Gif", std::vector<std::uint8_t>(100, 0xFF));
  struct Case {
    std::vector<std::string> parameters;
    std::string encoder;  // makes the picture, when a real encoder is needed
    std::string refusal;
    std::string hint;  // empty: no line after the refusal
  };
  const Case cases[] = {
      {{"photo.raw"}, "", "Width not correct!\n", width_hint},
      {{"-l0", "photo.raw"}, "", "Width not correct!\n", width_hint},
      {{"-l30", "photo.raw"}, "", "Remainder > 0 when dividing size of file by width!\n", ""},
      // An old format in another letter case is not an unknown one: its own hint follows.
      {{"photo.Gif"},
       "",
       "Width not correct!\n",
       "kalmosa: hint: photo.Gif looks like a GIF picture; name it photo.gif\n"},
      {{"deep.bmp"}, "ppmtobmp c.ppm > deep.bmp", "only up to 256 colors supported\n", png_hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters.back());
    if (!c.encoder.empty()) {
      ASSERT_TRUE(encode(c.encoder));
    }
    TestConversion t;
    EXPECT_EQ(run_kalmosa(t.run, c.parameters), 1);
    const std::string& all = t.console.captured();
    const std::size_t refusal = all.find(c.refusal);
    ASSERT_NE(refusal, std::string::npos) << all;
    // Everything after the refusal, so that an unexpected extra line fails the test as well.
    const std::string after = all.substr(refusal + c.refusal.size());
    if (c.hint.empty()) {
      EXPECT_EQ(after, "");
    } else {
      EXPECT_EQ(after.rfind(c.hint, 0), 0u) << after;  // the next line
      // The first line end being the last character means there is exactly one line after the
      // refusal.
      EXPECT_EQ(after.find('\n'), after.size() - 1) << after;  // and the last one
      EXPECT_NE(t.console.captured_diagnostics().find(c.hint), std::string::npos);
    }
  }
}

// libpng, zlib and libjpeg are opened when the first picture that needs them is read: with
// files in their place that are no libraries, a GIF converts as ever (the program would not
// even start if it loaded them at start), and a PNG or a JPEG is refused with the reason.
TEST(ModernReaders, TheDecodersLibrariesAreOpenedByTheirFirstPicture) {
  if (!have_tools()) GTEST_SKIP() << "netpbm, libjpeg-turbo-progs, ImageMagick or Pillow missing";
  ScratchDir dir;
  write_sources();
  ASSERT_TRUE(encode("pnmtopng g.pgm > pict.png && cjpeg g.pgm > pict.jpg"));
  fs::create_directory("lib");
  // The names are put together from the version macros of the headers this test is built with, so
  // the test needs the program to ask for the same versions.
  for (const std::string& library : {"libpng" + std::to_string(PNG_LIBPNG_VER_DLLNUM) + ".so." +
                                         std::to_string(PNG_LIBPNG_VER_SONUM),
                                     std::string("libz.so.1"), "libjpeg.so." + std::to_string(JPEG_LIB_VERSION)})
    write_text("lib/" + library, "not a library\n");
  // The loader searches this path before the system's directories and so meets the text files
  // first. It is absolute, so it does not depend on the directory the program runs in.
  const std::map<std::string, std::string> broken{{"LD_LIBRARY_PATH", fs::absolute("lib").string()}};
  StreamResult gif = run_command_streams({KALMOSA_BINARY, source_path("examples/ball.gif")}, broken);
  EXPECT_EQ(gif.exit_status, 0) << gif.err;
  for (const auto& [name, library] : {std::pair{"pict.png", "libpng"}, std::pair{"pict.jpg", "libjpeg"}}) {
    SCOPED_TRACE(name);
    StreamResult r = run_command_streams({KALMOSA_BINARY, name}, broken);
    EXPECT_EQ(r.exit_status, 1);
    // The prefix ends at the bracket because the reason inside it is the loader's own text, which
    // differs between systems.
    EXPECT_EQ(r.err.rfind(std::string("kalmosa: ") + name + ": reading it needs " + library + ", which cannot be loaded (",
                          0),
              0u)
        << r.err;
    EXPECT_FALSE(file_exists("pict.tex"));
  }
}

}  // namespace
}  // namespace kalmosa::testing
