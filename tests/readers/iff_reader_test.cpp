// The IFF reader against pictures written by ppmtoilbm and decoded by ilbmtoppm, and
// against hand-made files for chunks, forms and codes that no encoder writes.
#include <cmath>

#include "readers/bmp_iff_img_support.hpp"
#include "driver/formats.hpp"

namespace kalmosa::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends the low bytes of value, highest first, as IFF stores its numbers: 300 in 2 bytes becomes
// 0x01 0x2C. Anything above the given bytes is dropped without notice, and more than 4 bytes would
// shift a 32-bit value too far.
void put_be(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The id must be exactly four characters, because iff_file copies it as it stands. The data holds
// neither length nor pad byte; iff_file adds both.
struct Chunk {
  std::string id;
  Bytes data;
};

// A FORM of the given type holding the chunks, each padded to even length.
Bytes iff_file(const std::string& type, const std::vector<Chunk>& chunks) {
  Bytes body(type.begin(), type.end());
  for (const Chunk& c : chunks) {
    body.insert(body.end(), c.id.begin(), c.id.end());
    // The length names the data without its pad byte, while the FORM length further down counts
    // the pad byte too: 3 bytes of data are announced as 3 but add 8 + 4 = 12 bytes to the body.
    put_be(body, static_cast<std::uint32_t>(c.data.size()), 4);
    body.insert(body.end(), c.data.begin(), c.data.end());
    if (c.data.size() % 2 != 0) body.push_back(0);
  }
  Bytes out{'F', 'O', 'R', 'M'};
  // The body starts with the type, so this length is the file size less the 8 bytes of FORM and
  // the length itself. RefusalsAndEarlyEnds needs the sum to be exact, because it breaks it by a
  // single byte.
  put_be(out, static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Builds the 20 bytes of a BMHD, with the compression in byte 10 and the aspect pair in bytes 14
// and 15. Width and height are stored twice, the second time as the page size.
Chunk bmhd(int width, int height, int planes, int compression = 0, int aspect_x = 1, int aspect_y = 1) {
  Bytes d;
  put_be(d, static_cast<std::uint32_t>(width), 2);
  put_be(d, static_cast<std::uint32_t>(height), 2);
  put_be(d, 0, 4);  // x, y
  d.insert(d.end(), {static_cast<std::uint8_t>(planes), 0, static_cast<std::uint8_t>(compression), 0, 0, 0,
                     static_cast<std::uint8_t>(aspect_x), static_cast<std::uint8_t>(aspect_y)});
  put_be(d, static_cast<std::uint32_t>(width), 2);
  put_be(d, static_cast<std::uint32_t>(height), 2);
  return {"BMHD", d};
}

Chunk cmap(const std::vector<Rgb>& colours) {
  Bytes d;
  for (const Rgb& c : colours) d.insert(d.end(), {c.r, c.g, c.b});
  return {"CMAP", d};
}

// The limits go into the last two of the 8 bytes. They are not put in order here, so that a test
// can hand over a reversed range such as 5..2.
Chunk crng(int low, int high) {
  return {"CRNG", {0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(low), static_cast<std::uint8_t>(high)}};
}

// Planar rows of 4-bit colour indices: one word-aligned row per plane, plane 0 first.
Bytes planar_row(const std::vector<int>& indices, int planes) {
  // Each plane row is rounded up to whole 16-bit words: 13 or 16 pixels take 2 bytes, 17 take 4.
  const std::size_t stride = (indices.size() + 15) / 16 * 2;
  Bytes row(stride * static_cast<std::size_t>(planes), 0);
  // Bit p of an index goes to plane p, and the leftmost pixel of a byte to its highest bit. Pixel
  // 9 in plane 1 of a 16-pixel row is therefore bit 0x40 of byte 1 * 2 + 1 = 3.
  for (int p = 0; p < planes; ++p)
    for (std::size_t x = 0; x < indices.size(); ++x)
      if ((indices[x] >> p) & 1) row[p * stride + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return row;
}

// Gives the grey on the full 8-bit scale, rounded to the nearest whole number; the callers cut it
// to fewer bits by a shift or a division.
unsigned cmap_grey(const Rgb& c) { return static_cast<unsigned>(std::round(grey_of(c))); }

TEST(IffReader, EncodedPicturesMatchIlbmtoppm) {
  if (!have_program("ppmtoilbm") || !have_program("ilbmtoppm")) GTEST_SKIP() << "netpbm missing";
  struct Case {
    const char* options;
    int colours;
    int width;
    int height;
    int planes;
  };
  // Without -fixplanes the plane count follows from the colours: 2 need one plane, 6 need three.
  // The widths mix whole words with rows that end inside a word.
  const Case cases[] = {
      {"", 2, 13, 5, 1},
      {"-nocompress", 2, 40, 3, 1},
      {"-maxplanes 4 -fixplanes 4", 16, 32, 6, 4},
      {"-maxplanes 4 -fixplanes 4 -nocompress", 16, 16, 3, 4},
      {"-maxplanes 4 -fixplanes 4", 12, 13, 4, 4},  // plane rows padded to a whole word
      {"-maxplanes 8 -fixplanes 8", 200, 21, 7, 8},
      {"-maxplanes 8 -fixplanes 8 -nocompress", 256, 48, 3, 8},
      {"", 6, 10, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ScratchDir dir;
    write_palette_picture("in.ppm", c.width, c.height, c.colours);
    ASSERT_TRUE(encode(std::string("ppmtoilbm ") + c.options + " in.ppm > p.lbm 2>/dev/null"));
    const RgbPicture decoded = decode_to_rgb("ilbmtoppm p.lbm");
    ASSERT_EQ(decoded.width, c.width);
    const ReaderOutcome out = run_reader("p.lbm", reader_of("IFF"));
    ASSERT_EQ(out.exit_status, 0) << out.console;
    EXPECT_EQ(out.console, "Analysing IFF file p.lbm\n");
    // Planes times width in bits, rounded up to bytes: 13 pixels of 4 planes are 52 bits and take
    // 7 bytes.
    EXPECT_EQ(out.picture.line_length, (c.width * c.planes + 7) / 8);
    EXPECT_EQ(out.picture.bits_per_sample, c.planes);
    EXPECT_EQ(out.picture.grey, c.planes > 1);
    EXPECT_TRUE(out.pcxtemp_made);
    // One plane keeps its bits (black is colour 0); more planes give the CMAP grey cut
    // to as many bits.
    auto sample = [&](const Rgb& rgb) -> unsigned {
      // With 4 planes a grey of 200 is cut to 200 >> 4 = 12. With one plane the shift would not
      // do, since the bit is the colour index and not a grey.
      return c.planes == 1 ? (rgb.r > 127 ? 1u : 0u) : cmap_grey(rgb) >> (8 - c.planes);
    };
    // The bits beyond the last pixel come from the plane bits beyond the width, which
    // ppmtoilbm writes as colour 0.
    const Bytes want = pack_rows(decoded, c.planes, sample);
    if (c.planes == 4 && c.width % 2 != 0) {
      // The last nibble holds the grey of colour 0; compare the pixels of the picture only.
      ASSERT_EQ(out.raster.size(), want.size());
      const std::size_t row_bytes = static_cast<std::size_t>(out.picture.line_length);
      for (std::size_t i = 0; i < want.size(); ++i) {
        // Only the last byte of each row loses its low nibble. At 13 pixels a row has 7 bytes, so
        // the bytes 6, 13, 20 and 27 are masked.
        const std::uint8_t mask = (i + 1) % row_bytes == 0 ? 0xF0 : 0xFF;
        EXPECT_EQ(out.raster[i] & mask, want[i] & mask) << "byte " << i;
      }
    } else {
      EXPECT_EQ(out.raster, want) << first_difference(out.raster, want);
    }
  }
}

TEST(IffReader, PbmFormAnnotationAndShortColourMap) {
  ScratchDir dir;
  // Chunky rows of an odd width are padded to a word; CMAP of 9 bytes and an ANNO of 3
  // bytes both have a pad byte.
  const std::vector<Rgb> colours = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}};
  // Two rows of three pixels, each followed by the pad byte 0xEE, a value that must not turn up in
  // the raster.
  const Bytes body = {2, 1, 0, 0xEE, 0, 0, 1, 0xEE};
  // The odd ANNO stands before CMAP and the odd CMAP before BODY, so a pad byte left unskipped
  // would shift the next chunk id by one. The form type needs its trailing blank to fill four
  // characters.
  write_file("p.lbm", iff_file("PBM ", {bmhd(3, 2, 8), {"ANNO", {'a', 'b', 'c'}}, cmap(colours), {"BODY", body}}));
  const ReaderOutcome out = run_reader("p.lbm", reader_of("IFF"));
  ASSERT_EQ(out.exit_status, 0) << out.console;
  EXPECT_EQ(out.console, "Analysing IFF file p.lbm\nType of file is PBM , should be ILBM\n");
  EXPECT_EQ(out.raster, (Bytes{73, 252, 0, 0, 0, 252}));
  EXPECT_EQ(out.picture.bits_per_sample, 8);
}

TEST(IffReader, FourPlaneGreysFromColourMapAndColourRanges) {
  std::vector<Rgb> colours;
  for (int i = 0; i < 16; ++i) colours.push_back({static_cast<std::uint8_t>(i * 17), static_cast<std::uint8_t>(i * 17),
                                                  static_cast<std::uint8_t>(i * 17)});
  std::vector<int> indices;
  for (int i = 0; i < 16; ++i) indices.push_back(15 - i);
  // Works out the expected row: an index listed in own_index is its own sample, and any other
  // gives the grey of its colour divided by 16 to fit four bits.
  auto greys = [&](const std::vector<int>& own_index) {
    Bytes row;
    for (int x = 0; x < 16; x += 2) {
      auto grey = [&](int i) {
        for (int k : own_index)
          if (k == i) return i;
        return static_cast<int>(cmap_grey(colours[i]) / 16);
      };
      // The left pixel takes the high nibble: samples 15 and 14 make 15 * 16 + 14 = 0xFE.
      row.push_back(static_cast<std::uint8_t>(grey(indices[x]) * 16 + grey(indices[x + 1])));
    }
    return row;
  };
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<int> own_index;
  };
  // The order of the chunks is what differs. A range counts only when no CMAP follows it, and one
  // given as 5..2 covers the indices 2 to 5 all the same.
  const Case cases[] = {
      {"CMAP alone", {bmhd(16, 1, 4), cmap(colours)}, {}},
      {"CRNG 5..2 after CMAP", {bmhd(16, 1, 4), cmap(colours), crng(5, 2)}, {2, 3, 4, 5}},
      {"CMAP after CRNG", {bmhd(16, 1, 4), crng(1, 3), cmap(colours)}, {}},
      {"CRNG before BMHD", {crng(1, 3), bmhd(16, 1, 4), cmap(colours)}, {}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::vector<Chunk> chunks = c.chunks;
    // BODY goes in last, so that header, colours and ranges have all been met, in the order of the
    // case, when the pixels come.
    chunks.push_back({"BODY", planar_row(indices, 4)});
    write_file("p.lbm", iff_file("ILBM", chunks));
    const ReaderOutcome out = run_reader("p.lbm", reader_of("IFF"));
    ASSERT_EQ(out.exit_status, 0) << out.console;
    EXPECT_EQ(out.raster, greys(c.own_index)) << c.name;
  }
  // CRNG entries without a CMAP are their own index; the others stay black.
  ScratchDir dir;
  write_file("p.lbm", iff_file("ILBM", {bmhd(16, 1, 4), crng(0, 15), {"BODY", planar_row(indices, 4)}}));
  const ReaderOutcome out = run_reader("p.lbm", reader_of("IFF"));
  ASSERT_EQ(out.exit_status, 0) << out.console;
  EXPECT_EQ(out.raster, (Bytes{0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10}));
}

TEST(IffReader, ByteRunCodesAndOvershoot) {
  ScratchDir dir;
  const Bytes body = {
      0x80, 0x00, 'A', 0xFF, 'B', 0xFE, 'C',  // 128 ignored, 0 copies one, 255 twice, 254 three times
      0xF9, 'D',                              // 8 copies of a 6-byte row: 2 dropped
      0x07, '1', '2', '3', '4', '5', '6', '7', '8',  // a literal of 8: 2 dropped
  };
  // 48 pixels of one plane are 6 bytes a row. The codes give A, BB and CCC for the first row, six
  // of the eight D for the second and 123456 for the third, 18 bytes in all.
  write_file("p.lbm", iff_file("ILBM", {bmhd(48, 3, 1, 1), {"BODY", body}}));
  const ReaderOutcome out = run_reader("p.lbm", reader_of("IFF"));
  ASSERT_EQ(out.exit_status, 0) << out.console;
  const std::string want = "ABBCCCDDDDDD123456";
  EXPECT_EQ(out.raster, Bytes(want.begin(), want.end()));
}

TEST(IffReader, AspectPairStretches) {
  struct Case {
    int aspect_x, aspect_y;
    std::function<void(RunState&)> adjust;
    std::size_t rows;
  };
  // Only a pair whose second number is larger adds rows: 10/11 turns twelve rows into thirteen,
  // while 11/10 does not shrink the picture and the option in the last case keeps it at twelve.
  const Case cases[] = {{10, 11, {}, 13}, {10, 10, {}, 12}, {11, 10, {}, 12}, {10, 11, no_stretch_option, 12}};
  for (const Case& c : cases) {
    ScratchDir dir;
    Bytes rows;  // twelve rows of one plane, 8 pixels each
    // The second byte of each row only fills the word. It never reaches the raster, so the raster
    // size is the number of rows.
    for (int r = 0; r < 12; ++r) rows.insert(rows.end(), {static_cast<std::uint8_t>(r * 20), 0});
    write_file("p.lbm", iff_file("ILBM", {bmhd(8, 12, 1, 0, c.aspect_x, c.aspect_y), {"BODY", rows}}));
    const ReaderOutcome out = run_reader("p.lbm", reader_of("IFF"), c.adjust);
    ASSERT_EQ(out.exit_status, 0) << out.console;
    EXPECT_EQ(out.raster.size(), c.rows) << c.aspect_x << "/" << c.aspect_y;
    // A stretched picture ends in the other work file, so exactly one of the two flags is set in
    // each case.
    EXPECT_EQ(out.giftemp_made, c.rows == 13);
    EXPECT_EQ(out.pcxtemp_made, c.rows != 13);
    EXPECT_EQ(out.aspect_x, c.aspect_x);
    EXPECT_EQ(out.aspect_y, c.aspect_y);
  }
}

TEST(IffReader, RefusalsAndEarlyEnds) {
  const Chunk body2 = {"BODY", Bytes(4, 0)};  // two rows of 16 pixels, one plane
  Bytes too_long = iff_file("ILBM", {bmhd(16, 2, 1), body2});
  // The FORM length stays as it was, so the file is now 53 bytes long and the message must name
  // 52.
  too_long.push_back(0);
  Bytes short_row = iff_file("ILBM", {bmhd(32, 3, 1), {"BODY", Bytes(5, 0)}});  // rows of 4 bytes
  Bytes junk = iff_file("ILBM", {bmhd(16, 2, 1), {"JUNK", Bytes(2, 0)}, body2});
  // Byte 47 is the lowest byte of the JUNK length: 12 bytes of FORM header and type, 28 of BMHD
  // and 4 of the id come before the length at 44. Only 14 bytes follow it, so 255 runs past the
  // end, while the FORM length still fits the file.
  junk[47] = 0xFF;  // the JUNK chunk claims 255 bytes
  struct Case {
    const char* name;
    Bytes bytes;
    int status;
    std::string message;
  };
  // Status 1 goes with the reader's own refusals and 100 with a failed read inside a row. The
  // picture 3001 bytes wide has a BODY of 2 bytes, so its message shows that the width is judged
  // before a row is read.
  const Case cases[] = {
      {"RIFF", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, 1,
       "Graphic file not stored as Interchange File Format\n"},
      {"one byte more", too_long, 1, "File is incomplete, should contain " + std::to_string(too_long.size() - 1) + "\n"},
      {"no BODY", iff_file("ILBM", {bmhd(16, 2, 1), cmap({{0, 0, 0}})}), 1, "No graphics information available\n"},
      {"junk longer than the file", junk, 1,
       "File endend while reading junk\n"},
      {"fewer rows than the height", iff_file("ILBM", {bmhd(16, 3, 1), body2}), 1, "ende\n"},
      {"24 planes", iff_file("ILBM", {bmhd(16, 1, 24), {"BODY", Bytes(48, 0)}}), 1,
       "only up to 256 colors supported\n"},
      {"3001 bytes a row", iff_file("ILBM", {bmhd(3001, 1, 8), {"BODY", Bytes(2, 0)}}), 1,
       "File not processable, width > 3000 bytes\n"},
      {"row cut short", short_row, 100, "I/O error 100 on file p.lbm, program aborted\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    write_file("p.lbm", c.bytes);
    const ReaderOutcome out = run_reader("p.lbm", reader_of("IFF"));
    EXPECT_EQ(out.exit_status, c.status) << c.name;
    EXPECT_EQ(out.console, "Analysing IFF file p.lbm\n" + c.message) << c.name;
  }
}

TEST(IffReader, RealEncoderFilesWithoutPicture) {
  if (!have_program("ppmtoilbm")) GTEST_SKIP() << "netpbm missing";
  // The picture itself has only four colours, so the second refusal comes from the 24 planes that
  // the encoder is forced to write, not from the colours used.
  const std::pair<const char*, const char*> cases[] = {
      {"-cmaponly", "No graphics information available\n"},
      {"-24force", "only up to 256 colors supported\n"},
  };
  for (auto [option, message] : cases) {
    ScratchDir dir;
    write_palette_picture("in.ppm", 16, 2, 4);
    ASSERT_TRUE(encode(std::string("ppmtoilbm ") + option + " in.ppm > p.lbm 2>/dev/null"));
    const ReaderOutcome out = run_reader("p.lbm", reader_of("IFF"));
    EXPECT_EQ(out.exit_status, 1) << option;
    EXPECT_EQ(out.console, std::string("Analysing IFF file p.lbm\n") + message) << option;
  }
}

}  // namespace
}  // namespace kalmosa::testing
