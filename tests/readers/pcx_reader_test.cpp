// The PCX reader: pictures from real encoders against an independent decoder, the
// screen-mode rules, and hand-made files for runs, captured files and broken palettes.
#include <gtest/gtest.h>

#include <map>

#include "run/stops.hpp"
#include "driver/formats.hpp"
#include "driver/picture_input.hpp"
#include "support/picture_fixtures.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

// Runs PCX files through the reader and checks the raster, the console text, the exit status and
// the temporary file that holds the result. Pictures made by encoders are compared with the rows
// expected_work_file gives for the same file. Cases that need exact bytes describe a HandPcx,
// which pcx_bytes turns into a file and read_hand_pcx hands to the reader. Each test makes its
// ScratchDir before it writes pic.pcx, since the files go by relative names. The later tests cover
// refusals, truncated files and the exit status of the program.
void expect_rows_of(const std::string& picture, const ReaderOutcome& got) {
  ExpectedWorkFile expected = expected_work_file(picture);
  ASSERT_TRUE(expected.ok) << expected.error;
  EXPECT_EQ(got.exit_status, 0) << got.console;
  EXPECT_EQ(got.raster_path, "pcxtemp.tmp");
  EXPECT_EQ(got.picture.line_length, expected.line_length);
  EXPECT_EQ(got.picture.bits_per_sample, expected.bits);
  EXPECT_EQ(got.picture.grey, expected.bits > 1);
  EXPECT_EQ(got.raster.size(), expected.rows.size());
  // Compared inside EXPECT_TRUE so that a failure prints this message and not two whole rasters.
  EXPECT_TRUE(got.raster == expected.rows) << "the samples differ from the decoder's";
}

// The command stops inside the call of save, before its closing parenthesis and the closing shell
// quote; whoever uses it must append both, and can put further arguments before them.
const char* const kPillowPalette =
    "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.ppm').convert('P', palette=Image.ADAPTIVE, "
    "colors=256).save('pic.pcx'";

TEST(PcxReader, PicturesFromEncodersGiveTheDecodersSamples) {
  struct Case {
    const char* name;
    // Serves as palette size and as modulus of the pixel pattern, so each index written to src.ppm
    // lies within the palette.
    int colours;
    int width, height;
    std::string command;  // makes pic.pcx from src.ppm
  };
  const Case cases[] = {
      {"1 plane x 1 bit, 13 wide", 2, 13, 4, "ppmtopcx src.ppm > pic.pcx"},
      {"1 bit by Pillow", 2, 21, 3,
       "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.ppm').convert('1').save('pic.pcx')\""},
      {"4 planes", 16, 27, 5, "ppmtopcx -planes=4 src.ppm > pic.pcx"},
      {"8 bits, version 5 with its palette", 256, 40, 9, "ppmtopcx src.ppm > pic.pcx"},
      {"8 bits by Pillow", 200, 17, 12, std::string(kPillowPalette) + ")\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<Rgb> palette = colour_palette(c.colours);
    // The two-colour cases need pure black and white, which the encoders can store as one bit a
    // pixel.
    if (c.colours == 2) palette = {{0, 0, 0}, {255, 255, 255}};
    write_ppm("src.ppm", c.width, c.height, palette, [&](int x, int y) { return (x * 5 + y * 3 + x * y) % c.colours; });
    ASSERT_TRUE(encode(c.command));
    ReaderOutcome got = run_reader("pic.pcx", reader_of("PCX"));
    EXPECT_NE(got.console.find("Analysing PCX file pic.pcx\n"), std::string::npos) << got.console;
    expect_rows_of("pic.pcx", got);
  }
}

TEST(PcxReader, SixteenColoursBecomeFourBitGreys) {
  ScratchDir dir;
  // Black becomes index 14 and white index 15. The row runs from index 15 down to 0, so its first
  // two pixels are white and black and share the first raster byte as 0xF0; 16 pixels of 4 bits
  // make the 8 bytes.
  std::vector<Rgb> palette = colour_palette(14);
  palette.push_back({0, 0, 0});
  palette.push_back({255, 255, 255});
  write_ppm("src.ppm", 16, 1, palette, [](int x, int) { return 15 - x; });
  ASSERT_TRUE(encode("ppmtopcx -planes=4 src.ppm > pic.pcx"));
  ReaderOutcome got = run_reader("pic.pcx", reader_of("PCX"));
  expect_rows_of("pic.pcx", got);
  ASSERT_EQ(got.raster.size(), 8u);
  EXPECT_EQ(got.raster[0], 0xF0);  // white is 15, black 0
}

TEST(PcxReader, ScreenModes) {
  // The encoders write resolutions, not screen sizes, in these fields: they are set here.
  struct Case {
    std::uint16_t h_resolution, v_resolution;
    int rows;
    std::uint8_t aspect_x, aspect_y;
    std::size_t rows_written;
  };
  // 350 rows at 3:4 give 466, the whole part of 350 * 4 / 3, while 200 rows at 5:6 give 239, one
  // less than 200 * 6 / 5. The 640 x 200 mode doubles its rows to 400 but reports aspect 0, prints
  // no stretching message and stays in pcxtemp.tmp.
  const Case cases[] = {{640, 350, 350, 3, 4, 466}, {320, 200, 200, 5, 6, 239}, {640, 200, 200, 0, 0, 400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows_written);
    ScratchDir dir;
    write_ppm("src.ppm", 24, c.rows, colour_palette(64), [](int x, int y) { return (x + y) % 64; });
    ASSERT_TRUE(encode(std::string(kPillowPalette) + ")\""));
    std::vector<std::uint8_t> pcx = read_file("pic.pcx");
    // The header stores words low byte first: 640 is 0x0280, so byte 12 gets 0x80 and byte 13 gets
    // 0x02.
    pcx[12] = static_cast<std::uint8_t>(c.h_resolution);
    pcx[13] = static_cast<std::uint8_t>(c.h_resolution >> 8);
    pcx[14] = static_cast<std::uint8_t>(c.v_resolution);
    pcx[15] = static_cast<std::uint8_t>(c.v_resolution >> 8);
    write_file("pic.pcx", pcx);
    ReaderOutcome got = run_reader("pic.pcx", reader_of("PCX"));
    EXPECT_EQ(got.exit_status, 0);
    EXPECT_EQ(got.aspect_x, c.aspect_x);
    EXPECT_EQ(got.aspect_y, c.aspect_y);
    // One byte a pixel at a width of 24, so the size gives the number of rows.
    EXPECT_EQ(got.raster.size(), c.rows_written * 24);
    bool stretched = c.aspect_x != 0;
    EXPECT_EQ(got.raster_path, stretched ? "giftemp.tmp" : "pcxtemp.tmp");
    EXPECT_EQ(got.console.find("Stretching the picture because of odd aspect ratio\n") != std::string::npos, stretched);
    // With stretch_ega off the same file must come out as the decoder sees it, in all three modes,
    // including the one that otherwise doubles its rows.
    ReaderOutcome plain = run_reader("pic.pcx", reader_of("PCX"), [](RunState& run) { run.settings.stretch_ega = false; });
    expect_rows_of("pic.pcx", plain);
  }
}

// --- Hand-made files -------------------------------------------------------------------

struct HandPcx {
  std::uint8_t manufacturer = 10, version = 5, bits = 8;
  int width = 8, height = 1;
  std::uint16_t h_resolution = 100, v_resolution = 100;
  // Sixteen colours of three bytes; colour n starts at index 3 * n.
  std::array<std::uint8_t, 48> palette{};
  std::uint8_t planes = 1;
  // Counts the bytes of one plane, so a row takes planes * bytes_per_line bytes once decoded.
  int bytes_per_line = 8;
  // Goes into the file as it stands: a case writes its own run bytes, and a byte of 0xC0 or more
  // starts a run.
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> tail;  // after the rows
};

std::vector<std::uint8_t> pcx_bytes(const HandPcx& p) {
  std::vector<std::uint8_t> out(128, 0);
  auto word = [&](std::size_t at, int v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  out[0] = p.manufacturer;
  out[1] = p.version;
  out[2] = 1;
  out[3] = p.bits;
  // The header holds the last coordinate, not the size: with the first left at 0, a width of 8 is
  // stored as 7.
  word(8, p.width - 1);
  word(10, p.height - 1);
  word(12, p.h_resolution);
  word(14, p.v_resolution);
  std::copy(p.palette.begin(), p.palette.end(), out.begin() + 16);
  out[65] = p.planes;
  word(66, p.bytes_per_line);
  for (std::uint8_t b : p.data) out.push_back(b);
  for (std::uint8_t b : p.tail) out.push_back(b);
  return out;
}

ReaderOutcome read_hand_pcx(const HandPcx& p) {
  write_file("pic.pcx", pcx_bytes(p));
  return run_reader("pic.pcx", reader_of("PCX"));
}

TEST(PcxReader, RunsGoOnAcrossLinesAndPlanes) {
  struct Case {
    const char* name;
    HandPcx pcx;
    std::vector<std::uint8_t> raster;
  };
  HandPcx count_zero;  // 0xC0 repeats its value 256 times: two rows and 56 bytes
  // With version 0 the values 7 and 0x21 are expected unchanged in the raster, with no palette
  // applied.
  count_zero.version = 0;
  count_zero.width = count_zero.bytes_per_line = 100;
  count_zero.height = 3;
  count_zero.data = {0xC0, 7};
  count_zero.data.insert(count_zero.data.end(), 44, 0x21);
  std::vector<std::uint8_t> count_zero_rows(256, 7);
  count_zero_rows.insert(count_zero_rows.end(), 44, 0x21);

  HandPcx planes;  // one run of four bytes fills all four planes of a row of 8 pixels
  planes.bits = 1;
  planes.planes = 4;
  planes.bytes_per_line = 1;
  planes.height = 2;
  planes.palette[45] = planes.palette[46] = planes.palette[47] = 255;  // colour 15 white
  planes.palette[39] = planes.palette[40] = planes.palette[41] = 128;  // colour 13 grey 7
  // The runs give 5 + 1 + 3 = 9 bytes where two rows of four planes need 8, so the last run also
  // goes on past the end of the picture.
  planes.data = {0xC5, 0xFF, 0x0F, 0xC3, 0xF0};
  // Row 0 is colour 15 everywhere. In row 1 plane 0 gets the run's fifth byte, then come
  // 0x0F, 0xF0, 0xF0: colour 1 + 4 + 8 = 13 on the left, 1 + 2 = 3 (black) on the right.
  std::vector<std::uint8_t> planes_rows = {0xFF, 0xFF, 0xFF, 0xFF, 0x77, 0x77, 0x00, 0x00};

  HandPcx one_bit;  // 13 pixels, bytes per line 2: the pad bits of the second byte are white
  one_bit.bits = 1;
  one_bit.width = 13;
  one_bit.bytes_per_line = 2;
  one_bit.height = 2;
  // Four zero bytes fill both rows. Each second byte holds 5 pixels and 3 pad bits, which is why
  // the raster has 0x07 there.
  one_bit.data = {0xC4, 0x00};

  HandPcx three_planes;  // other plane counts write over the same bytes: the last remains
  three_planes.bits = 1;
  three_planes.planes = 3;
  three_planes.bytes_per_line = 1;
  // All three bytes are below 0xC0, so each stands for itself and fills one plane.
  three_planes.data = {0xAA, 0x55, 0x0F};

  const Case cases[] = {
      {"count 0", count_zero, count_zero_rows},
      {"three planes", three_planes, {0x0F}},
      {"across planes and rows", planes, planes_rows},
      {"1-bit pad", one_bit, {0x00, 0x07, 0x00, 0x07}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ReaderOutcome got = read_hand_pcx(c.pcx);
    EXPECT_EQ(got.exit_status, 0) << got.console;
    EXPECT_EQ(got.raster, c.raster);
  }
}

TEST(PcxReader, CapturedFileAndMissingPalette) {
  ScratchDir dir;
  HandPcx p;
  p.width = p.bytes_per_line = 4;
  p.palette[3] = p.palette[4] = p.palette[5] = 255;  // header colour 1 white
  p.data = {0, 1, 2, 100};
  // The byte 12 marks the palette, and 256 colours of three bytes follow it. Colour i is the grey
  // i, so the raster shows directly how a level is scaled: 2 stays 2 and 100 becomes 99.
  std::vector<std::uint8_t> palette(769, 0);
  palette[0] = 12;
  for (int i = 0; i < 256; ++i) palette[1 + 3 * i] = palette[2 + 3 * i] = palette[3 + 3 * i] = static_cast<std::uint8_t>(i);
  p.tail = palette;
  ReaderOutcome with_palette = read_hand_pcx(p);
  EXPECT_EQ(with_palette.raster, (std::vector<std::uint8_t>{0, 1, 2, 99}));  // Round(0.99 * i)

  // Any marker but 12 would do; the reader then falls back on the header colours, where only
  // colour 1 is not black.
  p.tail[0] = 11;
  ReaderOutcome missing = read_hand_pcx(p);
  EXPECT_EQ(missing.exit_status, 0);
  EXPECT_NE(missing.console.find("No valid information in 256 colors palette\nUsing standard 16 colors palette\n"),
            std::string::npos);
  // Only the 16 header colours have greys; the others are 0.
  EXPECT_EQ(missing.raster, (std::vector<std::uint8_t>{0, 15, 0, 0}));

  // The palette marker is still 11 from the step above, so the raster must equal that of the run
  // without a palette.
  p.manufacturer = 205;
  ReaderOutcome captured = read_hand_pcx(p);
  EXPECT_NE(captured.console.find("First byte 205, file seems to be captured!\n"), std::string::npos);
  EXPECT_EQ(captured.raster, missing.raster);
}

TEST(PcxReader, RefusalsAndTheirMessages) {
  struct Case {
    const char* name;
    HandPcx pcx;
    const char* message;  // the end of the console
    // Tells whether the refusal comes after pcxtemp.tmp is made: the width checks do, the checks
    // of the header's first fields do not.
    bool work_file_made;
  };
  HandPcx base;
  base.version = 0;
  // Eight zeros are the one whole row the defaults ask for, so each case fails through its own
  // change alone.
  base.data.assign(8, 0);
  auto with = [&](auto change) {
    HandPcx p = base;
    change(p);
    return p;
  };
  const Case cases[] = {
      {"not a PCX file", with([](HandPcx& p) { p.manufacturer = 11; }), "What a bad joke!\nThis is NOT a PCX file!\n",
       false},
      {"more than 8 bits", with([](HandPcx& p) { p.bits = 16; }), "What a bad joke!\nThis is NOT a PCX file!\n", false},
      {"row of 3001 bytes", with([](HandPcx& p) { p.width = p.bytes_per_line = 3001; }),
       "File not processable, width > 3000 bytes\n", true},
      {"plane longer than the row buffer", with([](HandPcx& p) { p.bytes_per_line = 3001; }),
       "File not processable, width > 3000 bytes\n", true},
      {"four planes of 751 bytes", with([](HandPcx& p) {
         // No plane is too long by itself, but 4 * 751 = 3004 bytes a row pass the limit of 3000.
         p.bits = 1;
         p.planes = 4;
         p.bytes_per_line = 751;
       }),
       "File not processable, width > 3000 bytes\n", true},
      {"rows cut short", with([](HandPcx& p) { p.height = 2; }), "I/O error 100 on file pic.pcx, program aborted\n", true},
      {"header cut short", with([](HandPcx& p) { p.data.clear(); }), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::uint8_t> bytes = pcx_bytes(c.pcx);
    // pcx_bytes writes at least the 128 header bytes, so a shorter header can only be made by
    // cutting its result. The case is picked by name, which must stay the same in the table and
    // here.
    if (std::string(c.name) == "header cut short") bytes.resize(100);
    write_file("pic.pcx", bytes);
    ReaderOutcome got = run_reader("pic.pcx", reader_of("PCX"));
    EXPECT_NE(got.exit_status, 0);
    std::string message = c.message[0] != '\0' ? c.message : "I/O error 100 on file pic.pcx, program aborted\n";
    // Guards the unsigned subtraction below, which would wrap if the console were shorter than the
    // message.
    ASSERT_GE(got.console.size(), message.size());
    EXPECT_EQ(got.console.substr(got.console.size() - message.size()), message);
    EXPECT_EQ(got.pcxtemp_made, c.work_file_made);
  }
}

// ImageMagick writes grey and colour pictures as three planes of 8 bits; they are refused
// before any palette is looked for, with a hint on the error stream.
TEST(PcxReader, TrueColourFilesRefusedWithAHint) {
  if (!have_program("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
  for (const char* options : {"", "-colorspace gray"}) {
    SCOPED_TRACE(options);
    ScratchDir dir;
    write_ppm("src.ppm", 20, 6, colour_palette(16), [](int x, int y) { return (x / 3 + y) % 16; });
    ASSERT_TRUE(encode(std::string("/usr/bin/convert src.ppm ") + options + " pic.pcx"));
    // Makes sure the encoder really wrote three planes; otherwise the refusal would not be what is
    // tested.
    ASSERT_EQ(read_file("pic.pcx")[65], 3);  // planes
    Console console;
    Environment env{std::map<std::string, std::string>{}};
    RunState run(console, env);
    run.settings.input_path = "pic.pcx";
    // Opens the input itself, because this test calls read_picture directly to catch ProgramEnd
    // and to look at the error stream apart from the rest.
    ASSERT_EQ(run.input.open_read("pic.pcx"), 0);
    EXPECT_THROW(read_picture(run, reader_of("PCX")), ProgramEnd);
    run.input.close();
    EXPECT_EQ(console.captured(),
              "Analysing PCX file pic.pcx\nonly up to 256 colors supported\n"
              "kalmosa: hint: save the picture as PNG to convert it\n");
    EXPECT_TRUE(console.captured_diagnostics().ends_with("kalmosa: hint: save the picture as PNG to convert it\n"))
        << console.captured_diagnostics();
    EXPECT_FALSE(file_exists("pcxtemp.tmp"));
  }
}

TEST(PcxReader, EveryTruncationEndsWithTheIoStop) {
  ScratchDir dir;
  write_ppm("src.ppm", 20, 6, colour_palette(16), [](int x, int y) { return (x / 3 + y) % 16; });
  ASSERT_TRUE(encode("ppmtopcx -planes=4 src.ppm > pic.pcx"));
  std::vector<std::uint8_t> whole = read_file("pic.pcx");
  // Starts with an empty file and ends one byte short of the whole, so even the last byte must be
  // missed by the reader.
  for (std::size_t n = 0; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    write_file("pic.pcx", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    ReaderOutcome got = run_reader("pic.pcx", reader_of("PCX"));
    EXPECT_NE(got.exit_status, 0);
    EXPECT_NE(got.console.find("program aborted"), std::string::npos) << got.console;
  }
}

TEST(PcxReader, ExitStatusOfTheProgram) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    int exit_status;
    const char* message;
  };
  // Both files are four bytes long. A wrong first byte is reported before the missing rest of the
  // header matters and ends with status 1; with the right one the reader runs out of bytes, and
  // the status is the I/O error number 100.
  const Case cases[] = {
      {{0x0B, 5, 1, 8}, 1, "What a bad joke!\nThis is NOT a PCX file!\n"},
      {{0x0A, 5, 1, 8}, 100, "I/O error 100 on file pic.pcx, program aborted\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    expect_program_stop("pic.pcx", c.bytes, c.exit_status, c.message);
  }
}

}  // namespace
}  // namespace kalmosa::testing
