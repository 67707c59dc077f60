// The GIF reader: pictures from real encoders against an independent decoder, and
// hand-made code streams for what no encoder writes.
#include <gtest/gtest.h>

#include "driver/formats.hpp"
#include "readers/hand_gif.hpp"
#include "support/picture_fixtures.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

// The work file must hold exactly the rows the independent decoder says.
void expect_rows_of(const std::string& picture, const ReaderOutcome& got, int white_bit = 1) {
  // The expected rows come from decoding the same file again, so `picture` must still be on disk,
  // unchanged since the reader ran.
  ExpectedWorkFile expected = expected_work_file(picture, white_bit);
  // A failed ASSERT leaves this helper but not the test that called it; the caller's next lines
  // still run.
  ASSERT_TRUE(expected.ok) << expected.error;
  EXPECT_EQ(got.exit_status, 0) << got.console;
  EXPECT_EQ(got.raster_path, "pcxtemp.tmp");
  EXPECT_EQ(got.picture.line_length, expected.line_length);
  EXPECT_EQ(got.picture.bits_per_sample, expected.bits);
  // A one-bit picture is not held to any value of `grey`; the flag matters here just for deeper
  // samples.
  if (expected.bits > 1) {
    EXPECT_TRUE(got.picture.grey);
  }
  // The sizes are compared apart from the bytes, so a missing or extra row shows up as two numbers
  // and not just as a difference.
  EXPECT_EQ(got.raster.size(), expected.rows.size());
  EXPECT_TRUE(got.raster == expected.rows) << "the samples differ from the decoder's";
}

struct EncoderCase {
  const char* name;
  int colours;
  int width, height;
  const char* command;  // makes pic.gif from src.ppm
  // Searched for anywhere in the console text, so the start of a line is enough, as "Interlaced
  // mode" shows.
  const char* message;  // a line the reader must write
};

TEST(GifReader, PicturesFromEncodersGiveTheDecodersSamples) {
  const EncoderCase cases[] = {
      {"two colours, 13 wide", 2, 13, 5, "pamtogif src.ppm > pic.gif", "Image is loaded sequentially."},
      {"sixteen colours interlaced, 10 rows", 16, 21, 10, "pamtogif -interlace src.ppm > pic.gif",
       "Interlaced mode, loading the image will take more time."},
      {"interlaced, 3 rows", 4, 5, 3, "pamtogif -interlace src.ppm > pic.gif", "Interlaced mode"},
      {"eight colours, samples across bytes, comment", 8, 11, 4, "pamtogif -comment hello src.ppm > pic.gif",
       "Image is loaded sequentially."},
      {"256 colours, graphic control, comment and application blocks", 256, 40, 9,
       "/usr/bin/convert src.ppm -delay 5 -loop 0 -comment note pic.gif", "Decoding GIF file"},
      {"256 colours interlaced by Pillow", 256, 33, 17,
       "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.ppm').convert('P', palette=Image.ADAPTIVE, "
       "colors=256).save('pic.gif', interlace=True, comment=b'x')\"",
       "Interlaced mode"},
      {"all colours black", 1, 9, 3, "pamtogif src.ppm > pic.gif", "Image is loaded sequentially."},
      {"8 bits wider than 3000 pixels", 256, 3100, 2,
       "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.ppm').convert('P', palette=Image.ADAPTIVE, "
       "colors=256).save('pic.gif', interlace=False)\"",
       "Sorry, had to cut picture to a width of 3000 bytes"},
      {"4 bits, pixels beyond 3000 are white", 16, 7001, 2,
       "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.ppm').quantize(16).save('pic.gif', "
       "interlace=False)\"",
       "Sorry, had to cut picture"},
  };
  for (const EncoderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    // One colour needs a palette of its own, black alone; the pattern below then gives index 0
    // everywhere, since any number modulo 1 is 0.
    std::vector<Rgb> palette = c.colours == 1 ? std::vector<Rgb>{{0, 0, 0}} : colour_palette(c.colours);
    // The x * y term makes the rows differ in more than a shift, so a row put in the wrong place
    // shows. With two colours, even rows alternate 0, 1, 0, 1 and odd rows are solid 1.
    write_ppm("src.ppm", c.width, c.height, palette, [&](int x, int y) { return (x * 7 + y * 3 + x * y) % c.colours; });
    ASSERT_TRUE(encode(c.command));
    ReaderOutcome got = run_reader("pic.gif", reader_of("GIF"));
    EXPECT_NE(got.console.find(c.message), std::string::npos) << got.console;
    expect_rows_of("pic.gif", got);
  }
}

TEST(GifReader, BrightestColourBecomesTheTopLevel) {
  ScratchDir dir;
  // Sixteen greys up to mid grey: the brightest is level 15, black stays 0.
  std::vector<Rgb> greys;
  // Integer division gives 0, 8, 17 and so on up to 128, sixteen distinct greys that stop far
  // below 255.
  for (int i = 0; i < 16; ++i) greys.push_back({static_cast<std::uint8_t>(i * 128 / 15), static_cast<std::uint8_t>(i * 128 / 15),
                                                static_cast<std::uint8_t>(i * 128 / 15)});
  write_ppm("src.ppm", 16, 1, greys, [](int x, int) { return x; });
  ASSERT_TRUE(encode("pamtogif src.ppm > pic.gif"));
  ReaderOutcome got = run_reader("pic.gif", reader_of("GIF"));
  expect_rows_of("pic.gif", got);
  // Sixteen pixels of 4 bits fill 8 bytes. The first pixel is the high half of byte 0, the last
  // one the low half of byte 7.
  ASSERT_EQ(got.raster.size(), 8u);
  EXPECT_EQ(got.raster[0] >> 4, 0);
  EXPECT_EQ(got.raster[7] & 15, 15);
}

// --- Hand-made files -------------------------------------------------------------------

ReaderOutcome read_hand_gif(const HandGif& g) {
  // Replaces any earlier pic.gif in the current folder, so the caller needs a ScratchDir. The file
  // stays there for the independent decoder or for a second run with other settings.
  write_file("pic.gif", gif_bytes(g));
  return run_reader("pic.gif", reader_of("GIF"));
}

TEST(GifReader, OneBitSamplesFollowThePaletteAndWhiteBit) {
  ScratchDir dir;
  // The palette white, black: index 0 is white and becomes sample 1.
  HandGif g;
  g.palette = {{255, 255, 255}, {0, 0, 0}};
  g.width = 13;
  g.height = 1;
  g.codes = {4};
  for (int x = 0; x < 13; ++x) g.codes.push_back(x % 2);
  g.codes.push_back(5);
  ReaderOutcome got = read_hand_gif(g);
  expect_rows_of("pic.gif", got);
  // 1 0 1 0 ..., and after pixels 8 to 12 three white pad bits.
  EXPECT_EQ(got.raster, (std::vector<std::uint8_t>{0xAA, 0xAF}));
  // The same file again with white_bit 0. The samples of the pixels stay as they were and just the
  // padding changes: 10101 followed by 000 is 0xA8, where 10101 followed by 111 was 0xAF.
  ReaderOutcome inverted = run_reader("pic.gif", reader_of("GIF"), [](RunState& run) { run.picture.white_bit = 0; });
  expect_rows_of("pic.gif", inverted, 0);
  EXPECT_EQ(inverted.raster, (std::vector<std::uint8_t>{0xAA, 0xA8}));
  // The palette black, white gives the opposite samples.
  g.palette = {{0, 0, 0}, {255, 255, 255}};
  // Index 0 is now black, so the pixels read 01010101 and 01010; the three pad bits are still
  // white ones, which makes the second byte 0x57.
  EXPECT_EQ(read_hand_gif(g).raster, (std::vector<std::uint8_t>{0x55, 0x57}));
}

TEST(GifReader, StringCodeAtTheTableLimitAndAFullTable) {
  ScratchDir dir;
  // After the clear code and a first pixel, every pixel code defines the next entry, so
  // the 4090th code is the one that would define entry 4095 and uses it at once.
  HandGif g;
  g.bits = 2;
  g.palette = {{0, 0, 0}, {255, 255, 255}, {100, 100, 100}, {200, 0, 0}};
  g.width = 64;
  g.height = 64;
  g.codes = {4, 1};
  // Code i defines entry i + 4: i = 2 makes entry 6, the first free one, and i = 4090 makes entry
  // 4094. That leaves 4095 as the entry in progress for the next line.
  for (int i = 2; i <= 4090; ++i) g.codes.push_back(i % 3);
  g.codes.push_back(4095);  // not yet in the table: the entry being defined
  g.codes.push_back(4095);  // now defined; the table is full and takes no more entries
  // Each of the last three codes stands for two pixels: 4090 single pixels and 3 x 2 more make
  // 4096.
  g.codes.push_back(4000);  // 64 x 64 pixels in all
  g.codes.push_back(5);
  ReaderOutcome got = read_hand_gif(g);
  EXPECT_EQ(got.console.find("mangled"), std::string::npos) << got.console;
  expect_rows_of("pic.gif", got);
}

TEST(GifReader, CorruptCodeStreamsAreRefused) {
  struct Case {
    const char* name;
    int code_size;
    std::vector<int> codes;
  };
  // After a clear and one pixel the next free entry is 6. Code 6 would be legal there as the entry
  // being defined, 7 is not; directly after a clear even 6 has no previous string to build on.
  // Code size 12 would need 13-bit codes.
  const Case cases[] = {
      {"a code above the next free entry", 2, {4, 1, 7}},
      {"a string code first after a clear", 2, {4, 6}},
      {"codes wider than the tables", 12, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    HandGif g;
    g.code_size = c.code_size;
    g.codes = c.codes;
    ReaderOutcome got = read_hand_gif(g);
    EXPECT_NE(got.exit_status, 0);
    EXPECT_NE(got.console.find("Bytes are mangled!\n"), std::string::npos) << got.console;
  }
}

TEST(GifReader, EndCodeBeforeTheLastRowKeepsTheRowsWritten) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "sequential");
    ScratchDir dir;
    HandGif g;
    g.width = 8;
    g.height = 3;
    g.interlaced = interlaced;
    // Index 1 is white, so the full row 1, 0, 1, 0 ... is 0xAA. The two pixels of the unfinished
    // second row must not reach the work file.
    g.codes = {4, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 5};  // one row and two pixels, then the end code
    ReaderOutcome got = read_hand_gif(g);
    // Stopping early is reported but still counts as success.
    EXPECT_EQ(got.exit_status, 0);
    EXPECT_NE(got.console.find("End of code before gif image completed!\n"), std::string::npos);
    // Interlaced rows go to rows 0, 2, 1: the missing ones stay zero.
    std::vector<std::uint8_t> expected = interlaced ? std::vector<std::uint8_t>{0xAA, 0, 0} : std::vector<std::uint8_t>{0xAA};
    EXPECT_EQ(got.raster, expected);
  }
}

TEST(GifReader, EndCodeRightAfterTheLastPixelSaysNothing) {
  ScratchDir dir;
  HandGif g;
  g.width = 4;
  g.height = 1;
  // The clear code and three pixels take 3 bits each, the fourth pixel 4 bits: 16 bits in all. The
  // end code therefore starts the third byte and is still unread when the picture is complete.
  g.codes = {4, 1, 0, 1, 0, 5};  // the end code has a byte of its own
  ReaderOutcome got = read_hand_gif(g);
  EXPECT_EQ(got.exit_status, 0);
  EXPECT_EQ(got.console.find("End of code"), std::string::npos);
  EXPECT_EQ(got.console.find("Code zero"), std::string::npos);
  EXPECT_EQ(got.raster, std::vector<std::uint8_t>{0xAF});
}

TEST(GifReader, DataEndingEarlyGoesOnWithColourZero) {
  ScratchDir dir;
  // Colour 0 is white here, so the rows made after the data ran out are white, not empty.
  HandGif g;
  g.palette = {{255, 255, 255}, {0, 0, 0}};
  g.width = 16;
  g.height = 30000;
  // The codes fill exactly 5 bytes, 4 x 3 bits and 7 x 4 bits, so no padding is mistaken for a
  // code. They cover ten black pixels out of 480,000.
  g.codes = {4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  ReaderOutcome got = read_hand_gif(g);
  EXPECT_EQ(got.exit_status, 0);
  EXPECT_NE(got.console.find("Code zero, proceeding\n"), std::string::npos);
  ASSERT_EQ(got.raster.size(), 60000u);
  EXPECT_EQ(got.raster[0], 0x00);
  EXPECT_EQ(got.raster[1], 0x3F);  // two more black pixels decoded, then white
  // ASSERT stops at the first wrong byte, where EXPECT could report tens of thousands.
  for (std::size_t i = 2; i < got.raster.size(); ++i) ASSERT_EQ(got.raster[i], 0xFF) << i;
}

TEST(GifReader, RefusalsAndTheirMessages) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;  // the last line written
  };
  HandGif sound;
  sound.codes = {4, 1, 0, 1, 0, 1, 0, 1, 0, 5};
  std::vector<std::uint8_t> good = gif_bytes(sound);
  // Each call patches one byte in a fresh copy, so the cases don't affect each other. Offset 4
  // turns GIF89a into GIF88a.
  auto with = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> b = good;
    b[at] = value;
    return b;
  };
  // 13 header bytes and a table of two colours make 19, the place where blocks begin. One whole
  // comment of 7 bytes follows, then one that promises 5 bytes and has 2. Cutting the result at 26
  // ends the file exactly between the two.
  std::vector<std::uint8_t> comment_cut(good.begin(), good.begin() + 19);
  comment_cut.insert(comment_cut.end(), {0x21, 0xFE, 3, 'a', 'b', 'c', 0, 0x21, 0xFE, 5, 'x', 'y'});
  // 10 descriptor bytes and the code size follow the first 19, so byte 30 is where the first
  // sub-block's size belongs.
  std::vector<std::uint8_t> no_data(good.begin(), good.begin() + 30);
  no_data.push_back(0);  // first sub-block of size 0
  no_data.push_back(0x3B);
  const Case cases[] = {
      {"not a GIF", with(0, 'J'), "This file is NOT a gif file!\n"},
      {"another version", with(4, '8'), "The program only supports version 87a and 89a!\n"},
      {"file ends among the blocks", comment_cut, "I/O error 100 on file pic.gif, program aborted\n"},
      {"file ends after a block", std::vector<std::uint8_t>(comment_cut.begin(), comment_cut.begin() + 26),
       "file ended while looking for image\n"},
      {"empty first data block", no_data, "Image is loaded sequentially.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_file("pic.gif", c.bytes);
    ReaderOutcome got = run_reader("pic.gif", reader_of("GIF"));
    EXPECT_NE(got.exit_status, 0);
    // The min keeps the start position from wrapping below zero when the console text is shorter
    // than the message.
    std::string tail = got.console.substr(got.console.size() - std::min(got.console.size(), std::string(c.message).size()));
    EXPECT_EQ(tail, c.message) << got.console;
    // The work file is made before the signature is looked at; the end of the run removes it.
    EXPECT_TRUE(got.pcxtemp_made);
  }
}

TEST(GifReader, EveryTruncationEndsWithAMessage) {
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "sequential");
    ScratchDir dir;
    HandGif g;
    g.width = 20;
    g.height = 20;
    g.interlaced = interlaced;
    // A graphic control block and a comment, so that some cuts fall inside extension blocks as
    // well as in the header, the table and the codes.
    g.before_image = {0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x21, 0xFE, 2, 'h', 'i', 0};
    g.codes = {4};
    for (int i = 0; i < 400; ++i) g.codes.push_back((i / 3) % 2);
    g.codes.push_back(5);
    std::vector<std::uint8_t> whole = gif_bytes(g);
    write_file("pic.gif", whole);
    // Taken from the uncut file first, as the measure for cuts that lose nothing but the closing
    // bytes.
    const std::vector<std::uint8_t> complete = run_reader("pic.gif", reader_of("GIF")).raster;
    for (std::size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(n);
      write_file("pic.gif", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
      ReaderOutcome got = run_reader("pic.gif", reader_of("GIF"));
      // A cut that leaves every pixel in the file may end well.
      bool said_so = got.console.find("End of code before gif image completed!") != std::string::npos;
      EXPECT_TRUE(got.exit_status != 0 || said_so || got.raster == complete) << got.console;
    }
  }
}

// Position of the image descriptor, skipping the blocks that start at `at`.
std::size_t image_descriptor(const std::vector<std::uint8_t>& gif, std::size_t at) {
  // `at` must be the start of a block and a descriptor must follow, since 0x2C is what ends the
  // search. For 21 FE 2 h i 0 the steps are 2 over introducer and label, 3 over the sub-block and
  // 1 over the closing zero.
  while (gif[at] != 0x2C) {
    at += 2;
    while (gif[at] != 0) at += gif[at] + 1u;
    ++at;
  }
  return at;
}

TEST(GifReader, LocalColourTable) {
  // Pillow writes the colour table as the global one; the same table is moved into the
  // image descriptor, with the screen's size field saying one bit.
  ScratchDir dir;
  // x * 6 + y runs from 0 to 179 without repeats, so every pixel has a palette index of its own
  // and a misplaced table shows at once.
  write_ppm("src.ppm", 30, 6, colour_palette(256), [](int x, int y) { return x * 6 + y; });
  ASSERT_TRUE(encode("/usr/bin/python3 -c \"from PIL import Image; Image.open('src.ppm').convert('P', "
                     "palette=Image.ADAPTIVE, colors=256).save('pic.gif', interlace=False)\""));
  std::vector<std::uint8_t> gif = read_file("pic.gif");
  // 0x80 says a global table is present and 7 means 2^8 colours; the 768 bytes at offset 13 used
  // below depend on both.
  ASSERT_EQ(gif[10] & 0x87, 0x87);
  std::vector<std::uint8_t> table(gif.begin() + 13, gif.begin() + 13 + 768);
  std::vector<std::uint8_t> moved = gif;
  moved[10] = 0x00;
  moved.erase(moved.begin() + 13, moved.begin() + 13 + 768);
  // Found after the global table is gone, so the blocks start right at 13.
  std::size_t image = image_descriptor(moved, 13);
  // The flags go in with OR so that the other bits of the descriptor's last byte, such as
  // interlacing, survive.
  moved[image + 9] = static_cast<std::uint8_t>(moved[image + 9] | 0x87);
  moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(image + 10), table.begin(), table.end());
  write_file("pic.gif", moved);
  ReaderOutcome got = run_reader("pic.gif", reader_of("GIF"));
  expect_rows_of("pic.gif", got);
  EXPECT_EQ(got.picture.line_length, 30);

  // A dim local table behind a global one keeps the scale of the global table's brightest.
  std::vector<std::uint8_t> both = gif;
  // Here the global table stays, and the search has to start behind its 768 bytes.
  std::size_t at = image_descriptor(both, 13 + 768);
  both[at + 9] = static_cast<std::uint8_t>(both[at + 9] | 0x87);
  std::vector<std::uint8_t> dim = table;
  // A component of 255 becomes 127. Scaling by the local table alone would lift these colours back
  // up and hide the difference.
  for (std::uint8_t& v : dim) v = static_cast<std::uint8_t>(v / 2);
  both.insert(both.begin() + static_cast<std::ptrdiff_t>(at + 10), dim.begin(), dim.end());
  write_file("pic.gif", both);
  ReaderOutcome scaled = run_reader("pic.gif", reader_of("GIF"));
  expect_rows_of("pic.gif", scaled);
}

TEST(GifReader, EgaScreenIsStretchedUnlessSwitchedOff) {
  ScratchDir dir;
  // Solid blocks of 40 x 25 pixels, 16 across and 14 down, each one colour further than its
  // neighbour to the left or above.
  write_ppm("src.ppm", 640, 350, colour_palette(16), [](int x, int y) { return (x / 40 + y / 25) % 16; });
  ASSERT_TRUE(encode("pamtogif src.ppm > pic.gif"));
  ReaderOutcome stretched = run_reader("pic.gif", reader_of("GIF"));
  EXPECT_EQ(stretched.exit_status, 0);
  EXPECT_EQ(stretched.aspect_x, 3);
  EXPECT_EQ(stretched.aspect_y, 4);
  EXPECT_EQ(stretched.raster_path, "giftemp.tmp");
  // 350 rows times 4/3, rounded down, is 466; 640 pixels of 4 bits take 320 bytes a row.
  EXPECT_EQ(stretched.raster.size(), 466u * 320);
  EXPECT_FALSE(stretched.pcxtemp_made);
  ReaderOutcome plain = run_reader("pic.gif", reader_of("GIF"), [](RunState& run) { run.settings.stretch_ega = false; });
  expect_rows_of("pic.gif", plain);
  EXPECT_EQ(plain.raster.size(), 350u * 320);
}

TEST(GifReader, ExitStatusOfTheProgram) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    int exit_status;
    const char* message;
  };
  // The exact statuses: 1 for a refused file, 100 for a read past the end. The first file is just
  // six bytes long, so its signature must be judged before more is read; the second stops after
  // the width.
  const Case cases[] = {
      {{'G', 'I', 'X', '8', '9', 'a'}, 1, "This file is NOT a gif file!\n"},
      {{'G', 'I', 'F', '8', '9', 'a', 4, 0}, 100, "I/O error 100 on file pic.gif, program aborted\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    expect_program_stop("pic.gif", c.bytes, c.exit_status, c.message);
  }
}

}  // namespace
}  // namespace kalmosa::testing
