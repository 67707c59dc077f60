// Pictures known by their content: every format with a signature is recognised from the
// first bytes real encoders write, and a picture refused under a wrong name is followed by
// a hint with the name it should have, on standard error, exit 1; the reader stays the one
// its extension chose.
#include <gtest/gtest.h>

#include <string>

#include "driver/driver.hpp"
#include "driver/formats.hpp"
#include "support/picture_fixtures.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

// Makes small pictures with the netpbm and JPEG command-line tools and checks that their first
// bytes give them away, first through picture_signature() alone and then through the hints of
// complete runs. Each test asks for the tools and skips if one is absent, then makes a scratch
// directory, writes c.ppm and runs shell commands on it; that order is needed because the commands
// read c.ppm by its relative name.
bool have_encoders() {
  for (const char* tool : {"pnmtopng", "cjpeg", "ppmtogif", "ppmtobmp", "ppmtopcx", "ppmtoilbm", "pamtotiff"})
    if (!have_program(tool)) return false;
  return true;
}

// The pixel value climbs from 0 at the top left to 11 + 2 * 6 = 23 at the bottom right, so
// neighbouring pixels differ.
void write_source() {
  write_ppm("c.ppm", 12, 7, colour_palette(8), [](int x, int y) { return x + 2 * y; });
}

TEST(ContentHints, SignaturesOfEveryFormatThatHasOne) {
  if (!have_encoders()) GTEST_SKIP() << "netpbm or libjpeg-turbo-progs missing";
  ScratchDir dir;
  write_source();
  const struct {
    const char* encoder;
    const char* format;
    const char* extension;
  } cases[] = {
      {"pnmtopng c.ppm", "PNG", "png"},
      {"cjpeg c.ppm", "JPEG", "jpg"},
      {"ppmtogif c.ppm", "GIF", "gif"},
      {"ppmtobmp c.ppm", "BMP", "bmp"},
      {"ppmtobmp -windows -bpp 24 c.ppm", "BMP", "bmp"},
      {"ppmtopcx c.ppm", "PCX", "pcx"},
      {"ppmtoilbm c.ppm", "IFF", "iff"},
      {"pamtotiff c.ppm", "TIFF", "tif"},
      {"pamtotiff -msb2lsb c.ppm", "TIFF", "tif"},
      {"ppmtopgm c.ppm | pgmtopbm", "netpbm", "pbm"},
      {"ppmtopgm c.ppm | pnmtoplainpnm", "netpbm", "pgm"},
      {"cat c.ppm", "netpbm", "ppm"},
      {"head -c 500 /dev/zero", "", ""},  // a pure bitmap
      {"printf 'P7\\nWIDTH 1\\n'", "", ""},  // PAM is not read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoder);
    ASSERT_TRUE(encode(std::string(c.encoder) + " > picture"));
    const std::vector<std::uint8_t> bytes = read_file("picture");
    const PictureSignature s = content_signature(bytes.data(), std::min(bytes.size(), kSignatureBytes));
    EXPECT_STREQ(s.format, c.format);
    EXPECT_STREQ(s.extension, c.extension);
  }
}

TEST(ContentHints, ARefusedPictureUnderAnotherNameGetsItsName) {
  if (!have_encoders()) GTEST_SKIP() << "netpbm or libjpeg-turbo-progs missing";
  ScratchDir dir;
  write_source();
  ASSERT_TRUE(encode("pnmtopng c.ppm > rose.gif && cp rose.gif rose && cp rose.gif rose.dat && cp rose.gif rose.jpg"));
  ASSERT_TRUE(encode("cp rose.gif rose.Gif"));
  ASSERT_TRUE(encode("cp rose.gif rose.tif && cjpeg c.ppm > photo.png && ppmtobmp c.ppm > logo.pcx && ppmtoilbm c.ppm > art.pcx"));
  ASSERT_TRUE(encode("mkdir -p pics.d && ppmtogif c.ppm > pics.d/anim"));
  const std::string width_hint = "kalmosa: hint: pictures are read from PNG (png)";
  const struct {
    std::vector<std::string> parameters;
    std::string refusal;
    std::string hint;
  } cases[] = {
      {{"rose.gif"}, "This file is NOT a gif file!\n", "kalmosa: hint: rose.gif looks like a PNG picture; name it rose.png\n"},
      {{"rose.jpg"}, "kalmosa: rose.jpg: broken JPEG file: Not a JPEG file: starts with 0x89 0x50\n",
       "kalmosa: hint: rose.jpg looks like a PNG picture; name it rose.png\n"},
      {{"photo.png"}, "kalmosa: photo.png: not a PNG file\n",
       "kalmosa: hint: photo.png looks like a JPEG picture; name it photo.jpg\n"},
      {{"rose.tif"}, "kalmosa: rose.tif: not a TIFF file\n",
       "kalmosa: hint: rose.tif looks like a PNG picture; name it rose.png\n"},
      {{"logo.pcx"}, "", "kalmosa: hint: logo.pcx looks like a BMP picture; name it logo.bmp\n"},
      {{"art.pcx"}, "", "kalmosa: hint: art.pcx looks like an IFF picture; name it art.iff\n"},
      // Without a known extension: after the pure bitmap's own hint.
      {{"rose"}, "Width not correct!\n" , "kalmosa: hint: rose looks like a PNG picture; name it rose.png\n"},
      {{"rose.dat"}, "Width not correct!\n", "kalmosa: hint: rose.dat looks like a PNG picture; name it rose.png\n"},
      {{"pics.d/anim"}, "Width not correct!\n", "kalmosa: hint: pics.d/anim looks like a GIF picture; name it pics.d/anim.gif\n"},
      {{"-l100", "rose.dat"}, "Remainder > 0 when dividing size of file by width!\n",
       "kalmosa: hint: rose.dat looks like a PNG picture; name it rose.png\n"},
      // A GIF's extension in another letter case, but the content of a PNG: its name is
      // not rose.gif.
      {{"rose.Gif"}, "Width not correct!\n", "kalmosa: hint: rose.Gif looks like a PNG picture; name it rose.png\n"},
      {{"-l100", "rose.Gif"}, "Remainder > 0 when dividing size of file by width!\n",
       "kalmosa: hint: rose.Gif looks like a PNG picture; name it rose.png\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameters.back());
    RunResult r = run_kalmosa_binary(c.parameters);
    EXPECT_EQ(r.exit_status, 1) << r.output;
    TestConversion t;
    EXPECT_EQ(run_kalmosa(t.run, c.parameters), 1);
    const std::string diagnostics = t.console.captured_diagnostics();
    EXPECT_NE(diagnostics.find(c.refusal), std::string::npos) << diagnostics;
    // The last line, on standard error.
    ASSERT_GE(diagnostics.size(), c.hint.size());
    EXPECT_EQ(diagnostics.substr(diagnostics.size() - c.hint.size()), c.hint) << diagnostics;
    EXPECT_EQ(diagnostics.find(" looks like "), diagnostics.rfind(" looks like ")) << "one name: " << diagnostics;
    if (c.parameters.back() == "rose") {
      EXPECT_NE(diagnostics.find(width_hint), std::string::npos);
    }
  }
}

TEST(ContentHints, NoHintWhenTheNameIsRightOrTheContentUnknown) {
  if (!have_encoders()) GTEST_SKIP() << "netpbm or libjpeg-turbo-progs missing";
  ScratchDir dir;
  write_source();
  // A PNG cut short is refused by its own reader; a GIF named in another letter case has
  // the hint of its extension already.
  ASSERT_TRUE(encode("pnmtopng c.ppm | head -c 60 > cut.png && ppmtogif c.ppm > photo.Gif"));
  // The extension picks the GIF reader, but zero bytes match no signature, so there is no better
  // name to offer.
  ASSERT_TRUE(encode("head -c 100 /dev/zero > zeros.gif"));
  for (const char* name : {"cut.png", "photo.Gif", "zeros.gif"}) {
    SCOPED_TRACE(name);
    TestConversion t;
    EXPECT_EQ(run_kalmosa(t.run, {name}), 1);
    const std::string diagnostics = t.console.captured_diagnostics();
    const std::size_t hint = diagnostics.find(" looks like a ");
    if (std::string(name) == "photo.Gif") {
      EXPECT_NE(hint, std::string::npos);
      // Searching on from just past the first match shows that the hint for photo.Gif is given
      // once, not by both places that could give it.
      EXPECT_EQ(diagnostics.find(" looks like a ", hint + 1), std::string::npos) << diagnostics;
    } else {
      EXPECT_EQ(hint, std::string::npos) << diagnostics;
    }
  }
}

}  // namespace
}  // namespace kalmosa::testing
