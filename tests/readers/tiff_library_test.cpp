// TIFFs through libtiff: the same picture stored by ImageMagick, Pillow, tiffcp and
// pamtotiff in every organisation and compression gives the fonts of its samples as a pure
// bitmap; strips stored out of order read right; the choice between the two readers; bad
// files are refused with their name and leave nothing behind.
#include <gtest/gtest.h>

#include <sstream>

#include "driver/driver.hpp"
#include "readers/encoded_pictures.hpp"
#include "readers/tiff_library.hpp"
#include "readers/tiff_reader.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

using namespace encoded;

// True only when the helpers behind have_tools() and the three programs that this file's commands
// call by name are all there. Each test asks before it runs an encoder and skips otherwise, so a
// machine without them reports a skip, not a failure.
bool have_tiff_tools() {
  return have_tools() && have_program("tiffcp") && have_program("pamtotiff") && have_program("tifftopnm");
}

// Both prefixes are completed by string concatenation: this one ends in a space, ready for file
// names and options.
const std::string kMagick = "/usr/bin/convert ";
// The double quote opened here for the shell stays open, so each command built on the prefix must
// end with \" and keep to single quotes inside its Python code.
const std::string kPil = "/usr/bin/python3 -c \"from PIL import Image; ";

// Moves the second of the two strips of strips.tif in front of the first and points the
// offsets at their new places, as a writer that stores strips in any order would.
const char* const kSwapStrips = R"(/usr/bin/python3 - <<'PY'
import struct
b = bytearray(open('strips.tif', 'rb').read())
bo = '<' if b[:2] == b'II' else '>'
ifd = struct.unpack(bo + 'I', b[4:8])[0]
entries = {}
for i in range(struct.unpack(bo + 'H', b[ifd:ifd + 2])[0]):
    e = ifd + 2 + 12 * i
    tag, typ, count = struct.unpack(bo + 'HHI', b[e:e + 8])
    entries[tag] = (e, typ, count)
def array(tag):
    e, typ, count = entries[tag]
    size, fmt = {3: (2, 'H'), 4: (4, 'I')}[typ]
    pos = e + 8 if size * count <= 4 else struct.unpack(bo + 'I', b[e + 8:e + 12])[0]
    return pos, size, fmt, [struct.unpack(bo + fmt, b[pos + size * k:pos + size * k + size])[0] for k in range(count)]
pos, size, fmt, offsets = array(273)
counts = array(279)[3]
assert len(offsets) == 2
first, second = (bytes(b[o:o + c]) for o, c in zip(offsets, counts))
start = offsets[0]
b[start:start + len(first) + len(second)] = second + first
for k, v in enumerate([start + len(second), start]):
    b[pos + size * k:pos + size * k + size] = struct.pack(bo + fmt, v)
open('outoforder.tif', 'wb').write(b)
PY)";

// Sets the Orientation of s.tif to 9, which no tool writes (libtiff refuses it), into
// orientation9.tif.
const char* const kNoOrientation = R"(/usr/bin/python3 - <<'PY'
import struct
b = bytearray(open('s.tif', 'rb').read())
bo = '<' if b[:2] == b'II' else '>'
ifd = struct.unpack(bo + 'I', b[4:8])[0]
for i in range(struct.unpack(bo + 'H', b[ifd:ifd + 2])[0]):
    e = ifd + 2 + 12 * i
    if struct.unpack(bo + 'H', b[e:e + 2])[0] == 274:
        b[e + 8:e + 10] = struct.pack(bo + 'H', 9)
open('orientation9.tif', 'wb').write(b)
PY)";

// Each case runs its command, which must write the file named in its first field, and then checks
// that file. The tables of the tests below decide who reads a file; here only the resulting fonts
// count, whichever reader was taken.
TEST(TiffLibrary, PicturesFromEncodersGiveTheFontsOfTheirSamples) {
  if (!have_tiff_tools()) GTEST_SKIP() << "netpbm, libtiff-tools, ImageMagick or Pillow missing";
  // The scratch directory becomes the working directory, so it must stand before write_sources()
  // and the encoders, which use bare file names.
  ScratchDir dir;
  write_sources();
  // Dividing by 17 brings 0..255 down to the 0..15 of a PGM with maximum 15: 255 gives 15, and 100
  // gives 5, which scales back to 85 and not to 100. As the division loses greys, the TIFF made
  // from this file is compared with its own decoded samples instead of those of g.pgm.
  write_pnm("g4.pgm", "P5", 15, kW, kH, [](std::ofstream& o, int x, int y) { o.put(static_cast<char>(grey_at(x, y) / 17)); });
  // The grey values of a.pgm become the alpha channel of c.ppm; -alpha off makes the composition
  // take them from the intensity. The command is left open at its end for the output options and
  // the file name.
  const std::string rgba = kMagick + "c.ppm a.pgm -alpha off -compose CopyOpacity -composite ";
  // Fields are the file, the command that makes it, the samples expected and, for the decoded_
  // expectations, a command that decodes the file to give the reference. Those are needed where
  // the encoder changes the samples, as JPEG or a smaller depth does. In the sh -c commands "$0"
  // is the argument after the script, the TIFF, and pamdepth 255 brings its samples to the 8-bit
  // range. Several commands share s.tif as a throwaway step, each writing it anew before use.
  const Case cases[] = {
      // The directory after the picture data, where ImageMagick puts it.
      {"magick-none.tif", kMagick + "g.pgm -compress None magick-none.tif", Expect::grey},
      {"magick-lzw.tif", kMagick + "g.pgm -compress LZW magick-lzw.tif", Expect::grey},
      {"magick-zip.TIF", kMagick + "g.pgm -compress Zip magick-zip.TIF", Expect::grey},
      {"magick-packbits.tiff", kMagick + "g.pgm -compress RLE magick-packbits.tiff", Expect::grey},
      {"magick-tiled.tif", kMagick + "g.pgm -compress LZW -define tiff:tile-geometry=16x16 magick-tiled.tif",
       Expect::grey},
      {"magick-grey16.tif", kMagick + "g16.pgm -compress Zip magick-grey16.tif", Expect::grey},
      {"magick-rgb.tif", kMagick + "c.ppm -compress LZW magick-rgb.tif", Expect::colour},
      {"magick-rgb16.tif", kMagick + "c16.ppm -compress Zip magick-rgb16.tif", Expect::colour},
      {"magick-rgba.tif", rgba + "-compress LZW magick-rgba.tif", Expect::colour_alpha},
      {"magick-rgba-tiled.tif", rgba + "-define tiff:tile-geometry=32x16 magick-rgba-tiled.tif", Expect::colour_alpha},
      {"magick-palette.tif", kMagick + "p.ppm -type Palette -compress LZW magick-palette.tif", Expect::palette},
      {"magick-g4.tif", kMagick + "b.pbm -compress Group4 magick-g4.tif", Expect::bits},
      {"magick-jpeg.tif", kMagick + "c.ppm -compress JPEG magick-jpeg.tif", Expect::decoded_colour, "tifftopnm"},
      {"pillow-lzw.tif", kPil + "Image.open('g.pgm').save('pillow-lzw.tif', compression='tiff_lzw')\"", Expect::grey},
      {"pillow-deflate.tif",
       kPil + "Image.open('c.ppm').save('pillow-deflate.tif', compression='tiff_adobe_deflate')\"", Expect::colour},
      {"pillow-packbits.tif", kPil + "Image.open('b.pbm').save('pillow-packbits.tif', compression='packbits')\"",
       Expect::bits},
      {"pillow-rgba.tif",
       kPil + "c = Image.open('c.ppm'); c.putalpha(Image.open('a.pgm')); c.save('pillow-rgba.tif', compression='tiff_lzw')\"",
       Expect::colour_alpha},
      {"tiffcp-lzw.tif", "pamtotiff -none g.pgm > s.tif && tiffcp -c lzw:2 -r 5 s.tif tiffcp-lzw.tif", Expect::grey},
      {"tiffcp-tiles.tif", "pamtotiff -none g.pgm > s.tif && tiffcp -c zip -t -w 16 -l 32 s.tif tiffcp-tiles.tif",
       Expect::grey},
      {"tiffcp-planes.tif", "pamtotiff -none c.ppm > s.tif && tiffcp -p separate -c packbits -r 8 s.tif tiffcp-planes.tif",
       Expect::colour},
      {"tiffcp-planes-tiled.tif", "pamtotiff -none c.ppm > s.tif && tiffcp -p separate -t -w 16 -l 16 s.tif tiffcp-planes-tiled.tif",
       Expect::colour},
      {"tiffcp-g3.tif", "pamtotiff -none b.pbm > s.tif && tiffcp -c g3:2d s.tif tiffcp-g3.tif", Expect::bits},
      {"tiffcp-bits-tiled.tif", "pamtotiff -none b.pbm > s.tif && tiffcp -c zip -t -w 16 -l 16 s.tif tiffcp-bits-tiled.tif",
       Expect::bits},
      {"tiffcp-lsb.tif", "pamtotiff -none b.pbm > s.tif && tiffcp -f lsb2msb s.tif tiffcp-lsb.tif", Expect::bits},
      {"pamtotiff-lzw.tif", "pamtotiff -lzw g.pgm > pamtotiff-lzw.tif", Expect::grey},
      {"pamtotiff-white.tif", "pamtotiff -packbits -miniswhite g.pgm > pamtotiff-white.tif", Expect::grey},
      {"pamtotiff-rgb16.tif", "pamtotiff -lzw c16.ppm > pamtotiff-rgb16.tif", Expect::colour},
      {"pamtotiff-grey4.tif", "pamtotiff -lzw g4.pgm > pamtotiff-grey4.tif", Expect::decoded_grey,
       "sh -c 'tifftopnm \"$0\" | pamdepth 255'"},
      {"pamtotiff-grey2.tif", "pamdepth 3 g.pgm > g2.pgm && pamtotiff -packbits g2.pgm > pamtotiff-grey2.tif",
       Expect::decoded_grey, "sh -c 'tifftopnm \"$0\" | pamdepth 255'"},
      {"tiffcp-bigtiff.tif", "pamtotiff -none g.pgm > s.tif && tiffcp -8 s.tif tiffcp-bigtiff.tif", Expect::grey},
      {"outoforder.tif", std::string("pamtotiff -none -rowsperstrip 19 g.pgm > strips.tif && ") + kSwapStrips,
       Expect::grey},
      // An Orientation of no orientation: read upright, as libtiff reads on.
      {"orientation9.tif", std::string("pamtotiff -lzw g.pgm > s.tif && tiffset -s 274 1 s.tif && ") + kNoOrientation,
       Expect::grey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    expect_fonts_of_samples(c);
  }
}

// Asks only for the choice of reader, on the whole file held in memory; nothing is converted. The
// tests set its answer beside that of plain_without_libtiff for the same file.
bool reads_in_place(const std::string& path) {
  const std::vector<std::uint8_t> bytes = read_file(path);
  MemorySource source(bytes.data(), bytes.size());
  return tiff_reads_in_place(source, false);
}

// The decision without libtiff; it must agree with libtiff's wherever it is taken.
bool plain_without_libtiff(const std::string& path) {
  const std::vector<std::uint8_t> bytes = read_file(path);
  MemorySource source(bytes.data(), bytes.size());
  const bool plain = plainly_in_place(source, false);
  // The check goes one way: a file called plain must also be accepted by libtiff's decision, while
  // a file not called plain passes whatever libtiff would say, since the quick decision may leave
  // doubtful files to it. A mismatch is recorded without ending the test, and the answer is still
  // returned.
  EXPECT_TRUE(!plain || libtiff_reads_in_place(source, false)) << path;
  return plain;
}

// The stored fixtures come first because they need no encoder: they are checked even where the
// rest of the test is skipped. After them come freshly encoded files, most of which have one
// property that rules out reading in place: compression, colour, tiles, reversed bit order or
// 16-bit samples.
TEST(TiffLibrary, OnlyWhatTheInPlaceReaderReadsRightStaysWithIt) {
  for (const char* fixture :
       {"pillow_bilevel_le.tif", "magick_bilevel_be.tif", "pamtotiff_bilevel_minisblack.tif",
        "pamtotiff_bilevel_strips_miniswhite.tif", "pillow_grey8_le.tif", "magick_grey8_be_strips.tif",
        "pamtotiff_grey4_le.tif"}) {
    const std::string path = source_path(std::string("fuzz/corpus/tiff/") + fixture);
    EXPECT_TRUE(reads_in_place(path)) << fixture;
    EXPECT_TRUE(plain_without_libtiff(path)) << fixture;
  }
  if (!have_tiff_tools()) GTEST_SKIP() << "netpbm, libtiff-tools, ImageMagick or Pillow missing";
  ScratchDir dir;
  write_sources();
  // Every command writes the same t.tif, so the loop can ask about one fixed name.
  const struct {
    const char* encoder;
    bool in_place;
  } cases[] = {
      {"/usr/bin/python3 -c \"from PIL import Image; Image.open('g.pgm').save('t.tif')\"", true},
      {"/usr/bin/python3 -c \"from PIL import Image; Image.open('b.pbm').save('t.tif')\"", true},
      // The directory after the data, beyond the first 900 bytes.
      {"/usr/bin/convert g.pgm -compress None t.tif", false},
      {"pamtotiff -none g.pgm > t.tif", false},
      {"pamtotiff -packbits g.pgm > t.tif", false},
      {"pamtotiff -none c.ppm > t.tif", false},
      {"pamtotiff -none g.pgm > s.tif && tiffcp -t -w 16 -l 16 s.tif t.tif", false},
      {"pamtotiff -none b.pbm > s.tif && tiffcp -f lsb2msb s.tif t.tif", false},
      {"pamtotiff -none g16.pgm > t.tif", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoder);
    // This has to be an assertion: after a failed encoder t.tif would still be the file of the
    // case before, and would be judged under the wrong command.
    ASSERT_TRUE(encode(c.encoder));
    EXPECT_EQ(reads_in_place("t.tif"), c.in_place);
    EXPECT_EQ(plain_without_libtiff("t.tif"), c.in_place);
  }
  // With 19 rows to a strip the picture must have 20 to 38 rows, as the script insists on exactly
  // two strips. If the first is 100 bytes at 8 and the second 40 bytes at 108, the swap puts the
  // second at 8 and the first at 48, and the offsets read 48, 8. Going straight on from the first
  // offset would then miss the second strip, so both decisions must say no.
  ASSERT_TRUE(encode(std::string("pamtotiff -none -rowsperstrip 19 g.pgm > strips.tif && ") + kSwapStrips));
  EXPECT_FALSE(reads_in_place("outoforder.tif"));
  EXPECT_FALSE(plain_without_libtiff("outoforder.tif"));
}

// A plain uncompressed picture, read in place, costs no libtiff and none of the libraries
// it brings; a compressed one loads it.
TEST(TiffLibrary, OnlyPicturesLibtiffReadsLoadIt) {
  if (!have_tiff_tools()) GTEST_SKIP() << "netpbm, libtiff-tools, ImageMagick or Pillow missing";
  ScratchDir dir;
  write_sources();
  // The two files hold the same picture and come from the same encoder; only the compression
  // differs, so a difference in the loaded libraries comes from that.
  ASSERT_TRUE(encode(kPil + "Image.open('g.pgm').save('plain.tif')\""));
  ASSERT_TRUE(encode(kPil + "Image.open('g.pgm').save('lzw.tif', compression='tiff_lzw')\""));
  const std::string plain = loaded_libraries("plain.tif");
  // Guards the next check, which looks for something absent: with an empty loader trace it would
  // pass without having shown anything.
  ASSERT_NE(plain.find("file="), std::string::npos) << "LD_DEBUG said nothing";
  EXPECT_EQ(plain.find("libtiff"), std::string::npos) << plain;
  EXPECT_NE(loaded_libraries("lzw.tif").find("libtiff.so"), std::string::npos);
}

TEST(TiffLibrary, BadFilesAreRefusedWithTheirNameAndLeaveNothingBehind) {
  if (!have_tiff_tools()) GTEST_SKIP() << "netpbm, libtiff-tools, ImageMagick or Pillow missing";
  ScratchDir dir;
  write_sources();
  // One file for each way of decoding that is to fail: LZW in strips, JPEG, and deflate in tiles.
  ASSERT_TRUE(encode(kMagick + "c.ppm -compress LZW whole.tif"));
  ASSERT_TRUE(encode(kMagick + "c.ppm -compress JPEG jpeg.tif"));
  ASSERT_TRUE(encode("pamtotiff -none g.pgm > s.tif && tiffcp -c zip -t -w 16 -l 16 s.tif tiles.tif"));
  const std::vector<std::uint8_t> whole = read_file("whole.tif");
  const std::vector<std::uint8_t> tiles = read_file("tiles.tif");
  // Both files have their directory at the end; their data is damaged before it.
  std::vector<std::uint8_t> garbled(whole);
  // Overwrites bytes 300 to 599. The header and the directory stay whole, so the file is still
  // taken for a TIFF and the failure comes while its data is decoded. std::fill checks no bounds:
  // the encoded file must be at least 600 bytes long, and the ranges below set the same kind of
  // demand on theirs.
  std::fill(garbled.begin() + 300, garbled.begin() + 600, std::uint8_t{0xFF});
  std::vector<std::uint8_t> zeroed(tiles);
  std::fill(zeroed.begin() + 40, zeroed.begin() + 240, std::uint8_t{0});
  // A damaged JPEG stream is only a warning of the decoder's, but the picture is lost.
  std::vector<std::uint8_t> jpeg = read_file("jpeg.tif");
  std::fill(jpeg.begin() + 200, jpeg.begin() + 240, std::uint8_t{0});
  // A whole picture of another format under a .tif name, which must be refused as no TIFF at all,
  // not as a broken one.
  std::vector<std::uint8_t> png = read_file(source_path("examples/ball.png"));
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* problem;
  } cases[] = {
      {"garbled.tif", garbled, ": broken TIFF file: "},
      {"tiles.tif", zeroed, ": broken TIFF file: "},
      {"jpeg.tif", jpeg, ": broken TIFF file: "},
      {"ball.tif", png, ": not a TIFF file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a directory of its own holding nothing but its input, so whatever else is
    // found there at the end was left by the program.
    fs::create_directory(std::string("out-") + c.name);
    write_file(std::string("out-") + c.name + "/" + c.name, c.bytes);
    fs::current_path(std::string("out-") + c.name);
    TestConversion t;
    // The conversion runs twice on the same input, first inside the test and then as the real
    // binary, whose standard error also shows what a library prints past the program's console.
    // The directory is examined after both.
    EXPECT_EQ(run_kalmosa(t.run, {"-fpict", c.name}), 1);
    const std::string diagnostics = t.console.captured_diagnostics();
    // A problem that starts with a colon is put after the program and file name: garbled.tif gives
    // "kalmosa: garbled.tif: broken TIFF file: ". The text after that is libtiff's or the reader's
    // and is not compared.
    const std::string expected = c.problem[0] == ':' ? std::string("kalmosa: ") + c.name + c.problem : c.problem;
    EXPECT_NE(diagnostics.find(expected), std::string::npos) << diagnostics;
    // Standard error holds the program's own lines only: libtiff prints nothing.
    StreamResult r = run_command_streams({KALMOSA_BINARY, "-fpict", c.name});
    EXPECT_EQ(r.exit_status, 1);
    // rfind with position 0 tests for a prefix. The expected text is cut at its newline, if it has
    // one; without one, find gives npos and substr keeps it whole.
    EXPECT_EQ(r.err.rfind(expected.substr(0, expected.find('\n')), 0), 0u) << r.err;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("kalmosa: ", 0), 0u) << line;
    // Goes back before the listing, whose path is relative to the scratch directory, as is the
    // directory the next case creates. The checks above do not return early, so this line is
    // reached.
    fs::current_path("..");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(std::string("out-") + c.name))
      left.push_back(entry.path().filename().string());
    // Comparing the whole list catches a leftover file as well as an input that was deleted.
    EXPECT_EQ(left, std::vector<std::string>{c.name});
  }
}

// libtiff is opened only when a TIFF is read: when it cannot be, a TIFF is refused with the
// reason, and the other pictures convert as ever.
TEST(TiffLibrary, AMissingLibtiffRefusesTiffsOnly) {
  if (!have_tiff_tools()) GTEST_SKIP() << "netpbm, libtiff-tools, ImageMagick or Pillow missing";
  ScratchDir dir;
  write_sources();
  ASSERT_TRUE(encode(kMagick + "c.ppm -compress LZW lzw.tif"));
  ASSERT_TRUE(encode("pamtotiff -none g.pgm > plain.tif"));
  fs::create_directory("lib");
  // LD_LIBRARY_PATH is searched before the system's directories, and a file of the right name that
  // is no library makes the loading fail there instead of going on to the installed one. This
  // stands in for a missing libtiff without touching the system.
  write_text("lib/libtiff.so.6", "not a library\n");
  const std::map<std::string, std::string> broken_library{{"LD_LIBRARY_PATH", fs::absolute("lib").string()}};
  // plain.tif is uncompressed but needs libtiff too: it is made by the command that the table of
  // in-place decisions above lists as not read in place.
  for (const char* name : {"lzw.tif", "plain.tif"}) {
    SCOPED_TRACE(name);
    StreamResult r = run_command_streams({KALMOSA_BINARY, "-fpict", name}, broken_library);
    EXPECT_EQ(r.exit_status, 1);
    // The comparison stops at the opening bracket, because the reason inside it comes from the
    // loader.
    EXPECT_EQ(r.err.rfind(std::string("kalmosa: ") + name + ": reading it needs libtiff, which cannot be loaded (", 0), 0u)
        << r.err;
    EXPECT_FALSE(file_exists("pict.tex"));
  }
  // Runs with the same unusable library, so success shows that converting a GIF never depends on
  // loading it.
  StreamResult gif = run_command_streams({KALMOSA_BINARY, source_path("examples/ball.gif")}, broken_library);
  EXPECT_EQ(gif.exit_status, 0) << gif.err;
}

}  // namespace
}  // namespace kalmosa::testing
