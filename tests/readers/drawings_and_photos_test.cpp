// The WebP, HEIF/AVIF and SVG readers and the orientation: pictures from the real encoders
// give the fonts of their samples (for SVG: of rsvg-convert's drawing at the same
// resolution, thresholded for a black-and-white drawing); damaged files and bombs are
// refused by name from what they say; every orientation gives the upright picture's fonts,
// and --keep-orientation the stored one's; no library is loaded before its first picture.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "readers/encoded_pictures.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

namespace fs = std::filesystem;
using namespace encoded;

constexpr const char* kPil = "/usr/bin/python3 -c \"from PIL import Image; ";

bool have(std::initializer_list<const char*> tools) {
  for (const char* tool : tools)
    if (!have_program(tool)) return false;
  return run_command({"/usr/bin/python3", "-c", "import PIL"}).exit_status == 0;
}

bool ok(const std::string& command) { return run_command({"sh", "-c", command}).exit_status == 0; }

// The outputs of a conversion of `picture` in a folder of its own, by name.
struct Outputs {
  RunResult run;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
};

Outputs convert(const std::string& folder, const std::string& picture, std::vector<std::string> options = {}) {
  Outputs o;
  o.run = convert_in(folder, picture, std::move(options));
  for (const auto& entry : fs::directory_iterator(folder))
    o.files.emplace_back(entry.path().filename().string(), read_file(entry.path().string()));
  std::sort(o.files.begin(), o.files.end());
  return o;
}

void expect_same_fonts(const Outputs& a, const Outputs& b, const std::string& what) {
  ASSERT_EQ(a.run.exit_status, 0) << what << ": " << a.run.output;
  ASSERT_EQ(b.run.exit_status, 0) << what << ": " << b.run.output;
  EXPECT_GE(a.files.size(), 3u) << what;
  EXPECT_TRUE(a.files == b.files) << what << ": the fonts differ";
}

TEST(NewFormats, PicturesFromEncodersGiveTheFontsOfTheirSamples) {
  if (!have({"cwebp", "dwebp", "heif-enc", "heif-convert", "avifenc", "pngtopam", "pnmtopng"}))
    GTEST_SKIP() << "webp, libheif-examples, libavif-bin, netpbm or Pillow missing";
  ScratchDir dir;
  write_sources();
  ASSERT_TRUE(ok(std::string(kPil) + "c = Image.open('c.ppm'); c.putalpha(Image.open('a.pgm')); c.save('rgba.png'); " +
                 "c.convert('RGB').save('c.png'); Image.open('g.pgm').save('g.png')\""));
  // heif-convert writes the picture it decodes; netpbm reads it back.
  const char* heif_oracle = "sh -c 'heif-convert \"$0\" \"$0.png\" >/dev/null && pngtopam \"$0.png\"'";
  const Case cases[] = {
      {"lossless-alpha.webp", "cwebp -quiet -lossless -exact rgba.png -o lossless-alpha.webp", Expect::colour_alpha},
      {"lossless.WEBP", "cwebp -quiet -lossless c.png -o lossless.WEBP", Expect::colour},
      {"lossy.webp", "cwebp -quiet -q 70 c.png -o lossy.webp", Expect::decoded_colour, "dwebp -quiet -ppm -o -"},
      {"photo.heic", "heif-enc -q 80 c.png -o photo.heic >/dev/null", Expect::decoded_colour, heif_oracle},
      {"photo.avif", "avifenc -s 10 c.png photo.avif >/dev/null", Expect::decoded_colour, heif_oracle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    expect_fonts_of_samples(c);
  }
}

// rsvg-convert's drawing of `svg` at `dpi` (or -w, -h), thresholded as the program
// thresholds a black-and-white picture, as a PBM.
bool rsvg_thresholded(const std::string& svg, const std::string& size_options, const std::string& pbm) {
  return ok("rsvg-convert " + size_options + " " + svg + " -o drawn.png") &&
         ok(std::string(kPil) + "im = Image.open('drawn.png').convert('RGBA'); out = Image.new('1', im.size); " +
            "ow = lambda c, a: (2 * (c * a + 255 * (255 - a)) + 255) // 510; " +
            "out.putdata([1 if round(0.287 * ow(r, a) + 0.589 * ow(g, a) + 0.114 * ow(b, a)) >= 128 else 0 " +
            "for r, g, b, a in im.getdata()]); out.save('" + pbm + "')\"");
}

constexpr const char* kDrawing =
    "<svg xmlns='http://www.w3.org/2000/svg' width='1in' height='0.5in' viewBox='0 0 96 48'>"
    "<circle cx='24' cy='24' r='19.3'/><path d='M50 5L90 40H50Z' fill='none' stroke='#000' stroke-width='2.7'/>"
    "<text x='58' y='20' font-size='11'>Ab</text></svg>\n";

TEST(NewFormats, SvgIsDrawnAtTheSizeAskedForAsRsvgConvertDrawsIt) {
  if (!have({"rsvg-convert"})) GTEST_SKIP() << "librsvg2-bin or Pillow missing";
  ScratchDir dir;
  write_text("bw.svg", kDrawing);
  // Without a size the view box counts 96 pixels an inch.
  std::string sizeless = kDrawing;
  sizeless.replace(sizeless.find(" width='1in' height='0.5in'"), 27, "");
  write_text("sizeless.svg", sizeless);
  std::string colour = kDrawing;
  colour.replace(colour.find("<circle"), 7, "<circle fill='#c04020'");
  write_text("colour.svg", colour);
  fs::copy_file(source_path("tests/fixtures/svg/inkscape-logo.svg"), "inkscape.svg");

  // Black and white: at the printer's pixels, exact at every edge.
  ASSERT_TRUE(rsvg_thresholded("bw.svg", "-d 300 -p 300", "bw.pbm"));
  expect_same_fonts(convert("out-bw", "bw.svg"), convert("ref-bw", "bw.pbm"), "bw.svg");
  expect_same_fonts(convert("out-sizeless", "sizeless.svg"), convert("ref-sizeless", "bw.pbm"), "sizeless.svg");
  ASSERT_TRUE(rsvg_thresholded("bw.svg", "-d 600 -p 600", "bw600.pbm"));
  expect_same_fonts(convert("out-600", "bw.svg", {"-h600"}), convert("ref-600", "bw600.pbm", {"-h600"}), "-h600");
  // -m: 50 mm at 300 dpi are 590.55 printer pixels, 6.1515625 for each of the drawing's
  // 96; drawn so, never scaled afterwards.
  ASSERT_TRUE(rsvg_thresholded("bw.svg", "-x 6.1515625 -y 6.1515625", "bw50.pbm"));
  const Outputs m = convert("out-m", "bw.svg", {"-m50"});
  expect_same_fonts(m, convert("ref-m", "bw50.pbm"), "-m50");
  EXPECT_EQ(m.run.output.find("Scaling"), std::string::npos) << m.run.output;
  EXPECT_EQ(m.run.output.find("Halftone picture required"), std::string::npos) << m.run.output;
  // Saved by a drawing program, 40 x 20 mm.
  ASSERT_TRUE(rsvg_thresholded("inkscape.svg", "-d 300 -p 300", "inkscape.pbm"));
  expect_same_fonts(convert("out-ink", "inkscape.svg"), convert("ref-ink", "inkscape.pbm"), "inkscape.svg");

  // Colour: grey, drawn at the halftone cell's resolution, 150 dpi at the default 2 x 2.
  ASSERT_TRUE(ok("rsvg-convert -d 150 -p 150 colour.svg -o colour.png"));
  const Outputs grey = convert("out-colour", "colour.svg");
  expect_same_fonts(grey, convert("ref-colour", "colour.png"), "colour.svg");
  EXPECT_NE(grey.run.output.find("Halftone picture required"), std::string::npos) << grey.run.output;
}

// A drawing is drawn at the size asked for or refused as a raster of that size would be,
// never drawn smaller: a grey one whose halftone cells need more than the 3000 samples of a
// row, and one in black and white that needs more than 26 fonts, whose hint is a size.
TEST(NewFormats, SvgTooLargeForTheSizeAskedForIsRefusedNotMadeSmaller) {
  ScratchDir dir;
  write_text("colour.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='300mm' height='150mm' viewBox='0 0 100 50'>"
                           "<circle cx='25' cy='25' r='20' fill='#c04020'/></svg>\n");
  write_text("bw.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='200mm' height='100mm' viewBox='0 0 20 10'>"
                       "<rect x='2' y='2' width='16' height='6'/></svg>\n");
  const struct {
    const char* picture;
    std::vector<std::string> options;
    const char* refusal;  // nullptr: converted, at the size asked for
  } cases[] = {
      // 150 mm at 1200 dpi are 3543 cells of 2 x 2.
      {"colour.svg", {"-h1200", "-m150"}, "File not processable, width > 3000 bytes\n"},
      {"colour.svg", {"-h1200", "--fit-width=150"}, "File not processable, width > 3000 bytes\n"},
      {"colour.svg", {"-h1200", "-m100"}, nullptr},
      {"bw.svg", {"-h2000", "-m200"},
       "more than 26 fonts necessary, try a smaller bitmap\nkalmosa: hint: at 2000 dpi the picture would be 200 x "
       "100 mm; give its width on paper, such as -m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " " + c.options.back());
    const std::string folder = "out" + c.options.front() + c.options.back();
    const RunResult r = convert_in(folder, c.picture, c.options);
    if (c.refusal == nullptr) {
      ASSERT_EQ(r.exit_status, 0) << r.output;
      // 100 mm wide in the frame the macro file records: 4724 printer pixels, in sp.
      const std::string tex = read_text(folder + "/pict.tex");
      EXPECT_NE(tex.find("frame pict\\endcsname{{" + std::to_string(4724LL * 7227 * 65536 / 100 / 1200)),
                std::string::npos)
          << tex;
      continue;
    }
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_NE(r.output.find(c.refusal), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(folder)) << "nothing is left behind";
  }
}

// Text far larger than FreeType draws glyphs: the refusal says so, not that the file is
// broken, and what Pango says about it through GLib's log comes as the program's own lines.
TEST(NewFormats, WhatLibrsvgSaysComesAsTheProgramsOwnLines) {
  ScratchDir dir;
  write_text("text.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'>"
                         "<text x='5' y='30' font-size='20'>Hello</text></svg>\n");
  const RunResult r = convert_in("out", "text.svg", {"-h2000", "-m100"});
  EXPECT_EQ(r.output.find("**"), std::string::npos) << r.output;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Pango") != std::string::npos) {
      EXPECT_EQ(line.rfind("kalmosa: warning: Pango: ", 0), 0u) << line;
    }
  }
  if (r.exit_status != 0) {
    EXPECT_NE(r.output.find("kalmosa: ../text.svg: the SVG drawing's text is too large to be drawn at the size and "
                            "resolution asked for"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(fs::is_empty("out"));
  }
}

TEST(NewFormats, SvgReferencesAreNeitherFetchedNorRead) {
  if (!have({"rsvg-convert", "pnmtopng"})) GTEST_SKIP() << "librsvg2-bin, netpbm or Pillow missing";
  ScratchDir dir;
  // A listening socket that no conversion may reach: a connection would wait in its queue.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/ink.png";
  // A black picture beside the drawing, in the folder above and by its absolute name.
  ASSERT_TRUE(ok("mkdir -p d && printf 'P5 8 8 255\\n' > ink.pgm && head -c 64 /dev/zero >> ink.pgm && "
                 "pnmtopng ink.pgm > d/ink.png && cp d/ink.png ink.png && echo secret > secret.txt"));
  const std::string absolute = fs::absolute("ink.png").string();
  // An external entity is not read: the document is refused for the entity it lacks.
  write_text("entity.svg", "<!DOCTYPE svg [<!ENTITY secret SYSTEM 'file://" + fs::absolute("secret.txt").string() +
                               "'>]>\n<svg xmlns='http://www.w3.org/2000/svg' width='1in' height='1in'>"
                               "<text y='50'>&secret;</text></svg>\n");
  const Outputs entity = convert("out-entity", "entity.svg");
  EXPECT_EQ(entity.run.exit_status, 1) << entity.run.output;
  EXPECT_NE(entity.run.output.find("Entity 'secret' not defined"), std::string::npos) << entity.run.output;
  const std::string plain = "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
                            "width='1in' height='1in' viewBox='0 0 96 96'>"
                            "<rect x='10' y='10' width='20' height='20'/>";
  write_text("d/plain.svg", plain + "</svg>\n");
  write_text("d/refs.svg",
             plain + "<image x='40' y='0' width='50' height='50' xlink:href='" + url + "'/>" +
                 "<image x='0' y='40' width='50' height='50' xlink:href='" + absolute + "'/>" +
                 "<image x='40' y='40' width='50' height='50' xlink:href='file://" + absolute + "'/>" +
                 "<image x='60' y='60' width='30' height='30' href='ink.png'/>" +
                 "<image x='0' y='60' width='30' height='30' href='../ink.png'/></svg>\n");
  const Outputs refs = convert("out-refs", "d/refs.svg");
  expect_same_fonts(refs, convert("out-plain", "d/plain.svg"), "references left out");
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the drawing fetched " << url;
  ::close(listener);
}

// A picture stored in each orientation, with its tag written by the tools people use.
TEST(NewFormats, EveryOrientationGivesTheUprightPicturesFonts) {
  if (!have({"cjpeg", "jpegtran", "exiftool", "tiffset", "cwebp", "webpmux", "pnmtopng"}))
    GTEST_SKIP() << "libjpeg-turbo-progs, exiftool, libtiff-tools, webp, netpbm or Pillow missing";
  ScratchDir dir;
  // 64 x 40: whole blocks of 8, so that jpegtran turns the JPEG without a loss.
  ASSERT_TRUE(ok(std::string(kPil) + "im = Image.new('L', (64, 40)); " +
                 "im.putdata([(x * 4 + y * 3 + (x // 8) * 40 + (y // 5) * 17) % 256 for y in range(40) for x in range(64)]); " +
                 "im.save('up.pgm')\""));
  ASSERT_TRUE(ok("cjpeg -grayscale -quality 90 up.pgm > up.jpg && pnmtopng up.pgm > up.png && "
                 "cwebp -quiet -lossless up.png -o up.webp"));
  // A black-and-white picture too, whose TIFF and PNG rows are read packed unless they are
  // turned.
  ASSERT_TRUE(ok(std::string(kPil) + "Image.open('up.pgm').point(lambda v: 255 if v >= 128 else 0).convert('1')"
                 ".save('up.pbm')\""));
  // WebP holds colours, whose grey is the formula's: it has its own upright picture.
  const Outputs upright = convert("ref-up", "up.pgm");
  const Outputs upright_webp = convert("ref-up-webp", "up.webp");
  const Outputs upright_bits = convert("ref-up-bits", "up.pbm");
  // What each orientation stores: the picture turned back, by jpegtran and by Pillow.
  const char* jpegtran[] = {"", "-flip horizontal", "-rotate 180", "-flip vertical",
                            "-transpose", "-rotate 270", "-transverse", "-rotate 90"};
  const char* pillow[] = {"None", "Image.FLIP_LEFT_RIGHT", "Image.ROTATE_180", "Image.FLIP_TOP_BOTTOM",
                          "Image.TRANSPOSE", "Image.ROTATE_90", "Image.TRANSVERSE", "Image.ROTATE_270"};
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    const std::string n = std::to_string(o);
    ASSERT_TRUE(ok("jpegtran -perfect " + std::string(jpegtran[o - 1]) + " up.jpg > o" + n + ".jpg && " +
                   "exiftool -q -overwrite_original -n -Orientation=" + n + " o" + n + ".jpg"));
    ASSERT_TRUE(ok(std::string(kPil) + "im = Image.open('up.pgm'); t = " + pillow[o - 1] + "; " +
                   "s = im if t is None else im.transpose(t); s.save('s" + n + ".pgm'); s.save('s" + n + ".png'); " +
                   "b = Image.open('up.pbm'); b = b if t is None else b.transpose(t); b.save('b" + n + ".pbm'); " +
                   "b.save('b" + n + ".tif', compression='group4'); " +
                   "e = Image.Exif(); e[0x0112] = " + n + "; s.save('o" + n + ".png', exif=e.tobytes()); " +
                   "b.save('bits" + n + ".png', exif=e.tobytes()); " +
                   "open('exif" + n + ".bin', 'wb').write(e.tobytes())\""));
    ASSERT_TRUE(ok("pnmtopng s" + n + ".pgm > /dev/null && cp s" + n + ".pgm s.pgm && " +
                   "/usr/bin/convert s" + n + ".pgm -compress lzw o" + n + ".tif && tiffset -s 274 " + n + " o" + n +
                   ".tif && tiffset -s 274 " + n + " b" + n + ".tif && " +
                   "cwebp -quiet -lossless s" + n + ".png -o plain" + n + ".webp && " +
                   "webpmux -set exif exif" + n + ".bin plain" + n + ".webp -o o" + n + ".webp >/dev/null"));
    for (const char* kind : {"jpg", "tif", "png", "webp", "bits", "png-bits"}) {
      const std::string k = kind;
      const bool bits = k == "bits" || k == "png-bits";
      const std::string picture = k == "bits"       ? "b" + n + ".tif"
                                  : k == "png-bits" ? "bits" + n + ".png"
                                                    : "o" + n + "." + kind;
      const Outputs turned = convert("out-" + n + kind, picture);
      if (k == "jpg") {
        // A quarter turn of a JPEG's blocks decodes to greys of its own: the upright picture
        // is the decoded one as ImageMagick turns it.
        ASSERT_TRUE(ok("/usr/bin/convert " + picture + " -auto-orient up" + n + ".pgm"));
        expect_same_fonts(turned, convert("ref-" + n + k, "up" + n + ".pgm"), picture);
      } else {
        expect_same_fonts(turned, k == "webp" ? upright_webp : bits ? upright_bits : upright, picture);
      }
      const std::string note = "kalmosa: turning the picture upright (EXIF orientation " + n + ")\n";
      const std::size_t at = turned.run.output.find(note);
      EXPECT_EQ(at != std::string::npos, o != 1) << turned.run.output;
      if (at != std::string::npos) {
        EXPECT_EQ(turned.run.output.find(note, at + 1), std::string::npos) << "once";
      }
      if (o == 1) continue;
      // Kept as stored: the fonts of the stored picture.
      const Outputs kept = convert("kept-" + n + kind, picture, {"--keep-orientation"});
      EXPECT_EQ(kept.run.output.find("turning"), std::string::npos) << kept.run.output;
      std::string stored = "s" + n + ".pgm";
      if (k == "jpg") {
        stored = "s" + n + ".jpg";
        ASSERT_TRUE(ok("jpegtran -perfect " + std::string(jpegtran[o - 1]) + " up.jpg > " + stored));
      } else if (k == "webp") {
        stored = "plain" + n + ".webp";
      } else if (bits) {
        stored = "b" + n + ".pbm";
      }
      expect_same_fonts(kept, convert("stored-" + n + kind, stored), picture + " kept");
    }
  }
}

TEST(NewFormats, HeifExifOrientationIsHonoured) {
  if (!have({"heif-enc", "heif-convert"})) GTEST_SKIP() << "libheif-examples or Pillow missing";
  ScratchDir dir;
  // heif-enc keeps a JPEG's EXIF orientation in the HEIF's EXIF block, without a rotation of
  // its own; heif-convert decodes the picture as stored, and copies the EXIF block.
  ASSERT_TRUE(ok(std::string(kPil) + "im = Image.new('RGB', (48, 32)); " +
                 "im.putdata([((x * 5) % 256, (y * 7) % 256, 90) for y in range(32) for x in range(48)]); " +
                 "e = Image.Exif(); e[0x0112] = 6; im.save('o6.jpg', quality=95, exif=e.tobytes())\""));
  ASSERT_TRUE(ok("heif-enc -q 90 o6.jpg -o o6.heic >/dev/null && heif-convert o6.heic stored.png >/dev/null"));
  ASSERT_TRUE(ok(std::string(kPil) + "Image.open('stored.png').transpose(Image.ROTATE_270).save('upright.png')\""));
  const Outputs turned = convert("out", "o6.heic");
  expect_same_fonts(turned, convert("ref", "upright.png"), "o6.heic");
  EXPECT_NE(turned.run.output.find("kalmosa: turning the picture upright (EXIF orientation 6)\n"), std::string::npos)
      << turned.run.output;
  const Outputs kept = convert("kept", "o6.heic", {"--keep-orientation"});
  expect_same_fonts(kept, convert("stored", "stored.png", {"--keep-orientation"}), "o6.heic kept");
  EXPECT_EQ(kept.run.output.find("turning"), std::string::npos) << kept.run.output;
}

// Adds transformations (irot:1 imir:0 ...), in order, to the primary image of a HEIF file
// heif-enc wrote: the properties at the end of ipco, their indices in the image's ipma
// entry, the boxes around them grown, and the offsets of the data after the meta box moved.
const char* const kAddTransformations = R"(/usr/bin/python3 - "$@" <<'PY'
import struct, sys
src, dst, props = sys.argv[1], sys.argv[2], [p.split(':') for p in sys.argv[3:]]
b = bytearray(open(src, 'rb').read())
def boxes(start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack('>I4s', b[at:at + 8])
        yield at, size, kind.decode('latin-1')
        at += size
top = {k: (a, s) for a, s, k in boxes(0, len(b))}
meta, meta_size = top['meta']
inner = {k: (a, s) for a, s, k in boxes(meta + 12, meta + meta_size)}
iprp, iprp_size = inner['iprp']
sub = {k: (a, s) for a, s, k in boxes(iprp + 8, iprp + iprp_size)}
ipco, ipco_size = sub['ipco']
ipma, ipma_size = sub['ipma']
pitm = inner['pitm'][0]
primary = struct.unpack('>H', b[pitm + 12:pitm + 14])[0]
count = len(list(boxes(ipco + 8, ipco + ipco_size)))
added = b''.join(struct.pack('>I4sB', 9, kind.encode(), int(value)) for kind, value in props)
indices = bytes(0x80 | (count + 1 + k) for k in range(len(props)))
version, flags = b[ipma + 8], b[ipma + 11]
assert flags & 1 == 0
entries = struct.unpack('>I', b[ipma + 12:ipma + 16])[0]
at = ipma + 16
for _ in range(entries):
    item = struct.unpack('>H' if version == 0 else '>I', b[at:at + (2 if version == 0 else 4)])[0]
    at += 2 if version == 0 else 4
    n = b[at]
    if item == primary:
        b[at] = n + len(props)
        b[at + 1 + n:at + 1 + n] = indices
        break
    at += 1 + n
b[ipco + ipco_size:ipco + ipco_size] = added
delta = len(added) + len(indices)
for box, size, grow in ((ipma, ipma_size, len(indices)), (ipco, ipco_size, len(added)), (iprp, iprp_size, delta), (meta, meta_size, delta)):
    at = box if box < ipco + ipco_size else box + len(added)
    struct.pack_into('>I', b, at, size + grow)
# The extents in the file beyond the meta box moved on.
iloc = [a for a, s, k in boxes(meta + 12, meta + meta_size + delta) if k == 'iloc'][0]
version = b[iloc + 8]
offset_size, length_size = b[iloc + 12] >> 4, b[iloc + 12] & 15
base_size, index_size = b[iloc + 13] >> 4, (b[iloc + 13] & 15 if version > 0 else 0)
at = iloc + 14
def read(size):
    global at
    value = int.from_bytes(b[at:at + size], 'big') if size else 0
    at += size
    return value
def shift(size):
    global at
    if size:
        value = int.from_bytes(b[at:at + size], 'big')
        if value >= meta + meta_size:
            b[at:at + size] = (value + delta).to_bytes(size, 'big')
    at += size
items = read(2 if version < 2 else 4)
for _ in range(items):
    read(2 if version < 2 else 4)
    method = read(2) & 15 if version > 0 else 0
    read(2)
    base_at = at
    base = read(base_size)
    for _ in range(read(2)):
        read(index_size)
        if method == 0 and base == 0:
            shift(offset_size)
        else:
            read(offset_size)
        read(length_size)
    if method == 0 and base >= meta + meta_size:
        b[base_at:base_at + base_size] = (base + delta).to_bytes(base_size, 'big')
open(dst, 'wb').write(b)
PY)";

// A HEIF picture whose transformations turn or mirror it is read as libheif, which every
// viewer of the format on this system decodes with, shows it (heif-convert here); the note
// names the EXIF orientation of the same turn, found by Pillow from the two pictures; kept
// as stored, it is the picture without them.
TEST(NewFormats, HeifTransformationsTurnThePictureAsLibheifShowsIt) {
  if (!have({"heif-enc", "heif-convert"})) GTEST_SKIP() << "libheif-examples or Pillow missing";
  ScratchDir dir;
  ASSERT_TRUE(ok(std::string(kPil) + "im = Image.new('RGB', (48, 32)); " +
                 "im.putdata([((x * 5) % 256, (y * 7) % 256, 90 + (x // 12) * 40) for y in range(32) for x in range(48)]); " +
                 "im.save('s.png')\""));
  ASSERT_TRUE(ok("heif-enc -q 90 s.png -o s.heic >/dev/null && heif-convert s.heic stored.png >/dev/null"));
  write_text("add.sh", kAddTransformations);
  const Outputs stored = convert("stored", "stored.png", {"--keep-orientation"});
  const char* const transformations[] = {"irot:3", "imir:0", "imir:1", "irot:1 imir:0"};
  for (std::size_t k = 0; k < std::size(transformations); ++k) {
    SCOPED_TRACE(transformations[k]);
    const std::string n = std::to_string(k);
    ASSERT_TRUE(ok("sh add.sh s.heic t" + n + ".heic " + transformations[k] + " && heif-convert t" + n + ".heic shown" +
                   n + ".png >/dev/null"));
    const RunResult exif = run_command(
        {"/usr/bin/python3", "-c",
         "import sys; from PIL import Image; T = Image.Transpose; "
         "s = Image.open('stored.png').convert('RGB'); v = Image.open(sys.argv[1]).convert('RGB'); "
         "m = {2: T.FLIP_LEFT_RIGHT, 3: T.ROTATE_180, 4: T.FLIP_TOP_BOTTOM, 5: T.TRANSPOSE, 6: T.ROTATE_270, "
         "7: T.TRANSVERSE, 8: T.ROTATE_90}; "
         "print(*[o for o, t in m.items() if s.transpose(t).tobytes() == v.tobytes()], end='')",
         "shown" + n + ".png"});
    ASSERT_EQ(exif.output.size(), 1u) << exif.output;
    const Outputs turned = convert("out" + n, "t" + n + ".heic");
    expect_same_fonts(turned, convert("ref" + n, "shown" + n + ".png"), "shown");
    EXPECT_NE(turned.run.output.find("kalmosa: turning the picture upright (EXIF orientation " + exif.output + ")\n"),
              std::string::npos)
        << turned.run.output;
    const Outputs kept = convert("kept" + n, "t" + n + ".heic", {"--keep-orientation"});
    expect_same_fonts(kept, stored, "kept");
    EXPECT_EQ(kept.run.output.find("turning"), std::string::npos) << kept.run.output;
  }
}

TEST(NewFormats, DamagedFilesAndBombsAreRefusedByName) {
  if (!have({"cwebp", "heif-enc", "avifenc", "pnmtopng"})) GTEST_SKIP() << "webp, libheif-examples or libavif-bin missing";
  ScratchDir dir;
  write_sources();
  ASSERT_TRUE(ok("pnmtopng c.ppm > c.png && cwebp -quiet c.png -o whole.webp && heif-enc c.png -o whole.heic "
                 ">/dev/null && avifenc -s 10 c.png whole.avif >/dev/null"));
  for (const char* kind : {"webp", "heic", "avif"}) {
    const std::string k = kind;
    ASSERT_TRUE(ok("head -c $(( $(wc -c < whole." + k + ") / 2 )) whole." + k + " > cut." + k +
                   " && head -c 300 /dev/urandom > noise." + k));
  }
  // Cut in its header, and by its last byte; a PNG under an SVG's name, whose parser's
  // message ends in a line break; empty files.
  ASSERT_TRUE(ok("head -c 10 whole.heic > short.heic && head -c $(( $(wc -c < whole.avif) - 1 )) whole.avif > "
                 "last.avif && cp c.png png.svg && : > empty.webp && : > empty.heic && : > empty.svg"));
  write_text("broken.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='1in'><rect></svg>\n");
  write_text("sizeless.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect width='5' height='5'/></svg>\n");
  // Bombs: a lossless WebP header of 16383 x 16383 pixels (the most it can say), a HEIF
  // whose size says 65535 x 65535, an SVG of 65535 inches a side.
  const std::uint32_t side = 16383 - 1;
  const std::uint32_t bits = side | side << 14;
  std::vector<std::uint8_t> webp(42, 0);
  const std::uint8_t header[] = {'R', 'I', 'F', 'F', 34, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 22, 0, 0, 0, 0x2F};
  std::copy(std::begin(header), std::end(header), webp.begin());
  for (int k = 0; k < 4; ++k) webp[21 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
  write_file("bomb.webp", webp);
  std::vector<std::uint8_t> heif = read_file("whole.heic");
  const std::string bytes(heif.begin(), heif.end());
  ASSERT_NE(bytes.find("ispe"), std::string::npos);
  // Every image of the file says so (heif-enc writes one for the coded picture, one for
  // the picture cut from it).
  for (std::size_t ispe = bytes.find("ispe"); ispe != std::string::npos; ispe = bytes.find("ispe", ispe + 1))
    for (std::size_t i = ispe + 8; i < ispe + 16; ++i) heif[i] = (i - ispe) % 4 < 2 ? 0 : 0xFF;
  write_file("bomb.heic", heif);
  write_text("bomb.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='65535in' height='65535in'/>\n");
  write_text("tall.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='1mm' height='3000mm'/>\n");
  // A fuzzer's: a kilobyte whose grid says 26990 x 26213 for an image of 21 x 13.
  fs::copy_file(source_path("fuzz/crashers/heif/grid_of_26990x26213_for_21x13.heic"), "grid.heic");
  const struct {
    const char* file;
    const char* refusal;  // the line after "kalmosa: <file>: ", or the whole line
  } cases[] = {
      {"cut.webp", "the WebP file ends early"},
      {"noise.webp", "not a WebP file"},
      {"cut.heic", "broken HEIF file"},
      {"noise.heic", "not a HEIF file"},
      {"cut.avif", "broken HEIF file"},
      {"noise.avif", "not a HEIF file"},
      {"short.heic", "broken HEIF file: the file ends early"},
      {"last.avif", "broken HEIF file: the file ends early"},
      {"png.svg", "broken SVG file: XML parse error"},
      {"empty.webp", "the file is empty"},
      {"empty.heic", "the file is empty"},
      {"empty.svg", "the file is empty"},
      {"broken.svg", "broken SVG file"},
      {"sizeless.svg", "an SVG drawing without a width and height or a view box is not read; give it a size"},
      // From their headers, before a pixel is decoded.
      {"bomb.webp", "more than 26 fonts necessary, try a smaller bitmap"},
      // Beyond libheif's limit of a side, which also holds for -m's scaled pictures.
      {"bomb.heic", "a HEIF picture more than 32768 pixels wide or high is not read"},
      {"bomb.svg", "the SVG drawing is too large or too small to be drawn at the size asked for"},
      {"tall.svg", "the SVG drawing is too large or too small to be drawn at the size asked for (at most 32767 pixels "
                   "a side); give a smaller size on paper with -m or -n"},
      {"grid.heic", "broken HEIF file: its parts are coded far larger than the picture they make"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string folder = std::string("out-") + c.file;
    const RunResult r = convert_in(folder, c.file, {});
    EXPECT_EQ(r.exit_status, 1) << r.output;
    const bool own_line = std::string(c.refusal).rfind("more than", 0) == 0;
    const std::string expected = own_line ? std::string(c.refusal) : "kalmosa: ../" + std::string(c.file) + ": " + c.refusal;
    EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("\\x0a"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(folder)) << "nothing is left behind";
  }
}

TEST(NewFormats, DocumentsAndPicturesUnderOtherNamesAreTold) {
  if (!have({"gs", "cwebp", "heif-enc", "avifenc", "pnmtopng"})) GTEST_SKIP() << "ghostscript or an encoder missing";
  ScratchDir dir;
  write_sources();
  ASSERT_TRUE(ok("printf '%%!PS-Adobe-3.0\\n/Times-Roman findfont 20 scalefont setfont 72 72 moveto (Hi) show "
                 "showpage\\n' > page.ps && gs -q -dSAFER -sDEVICE=pdfwrite -o page.pdf page.ps && "
                 "gs -q -dSAFER -sDEVICE=eps2write -o page.eps page.ps"));
  ASSERT_TRUE(ok("pnmtopng c.ppm > c.png && cwebp -quiet c.png -o rose.png && heif-enc c.png -o photo.jpg >/dev/null && "
                 "avifenc -s 10 c.png logo.gif >/dev/null"));
  write_text("logo.png", "<?xml version='1.0'?>\n<!-- a drawing -->\n<svg xmlns='http://www.w3.org/2000/svg'/>\n");
  const struct {
    const char* file;
    std::string hint;
  } cases[] = {
      {"page.pdf", "kalmosa: hint: page.pdf is a PDF document, which is not read; make a picture of its first page, such "
                   "as with pdftoppm -r 300 -png -singlefile page.pdf page, and convert page.png"},
      {"page.eps", "kalmosa: hint: page.eps is an EPS document, which is not read; make a picture of its first page, such "
                   "as with gs -q -dSAFER -dEPSCrop -r300 -sDEVICE=png16m -o page.png page.eps, and convert page.png"},
      {"page.ps", "kalmosa: hint: page.ps is a PostScript document, which is not read; make a picture of its first page, "
                  "such as with gs -q -dSAFER -r300 -dFirstPage=1 -dLastPage=1 -sDEVICE=png16m -o page.png page.ps, and "
                  "convert page.png"},
      {"rose.png", "kalmosa: hint: rose.png looks like a WebP picture; name it rose.webp"},
      {"photo.jpg", "kalmosa: hint: photo.jpg looks like a HEIF picture; name it photo.heic"},
      {"logo.gif", "kalmosa: hint: logo.gif looks like a HEIF picture; name it logo.avif"},
      {"logo.png", "kalmosa: hint: logo.png looks like an SVG picture; name it logo.svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const RunResult r = run_kalmosa_binary({c.file});
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_NE(r.output.find(c.hint + "\n"), std::string::npos) << r.output;
    // The document's line stands alone, without the list of formats.
    EXPECT_EQ(r.output.find("pictures are read from"), std::string::npos) << r.output;
  }
  // A name with a blank and a quote: the command runs as the hint gives it.
  fs::copy_file("page.pdf", "it's a page.pdf");
  const RunResult r = run_kalmosa_binary({"-fpage", "it's a page.pdf"});
  const std::string hint = "such as with pdftoppm -r 300 -png -singlefile 'it'\\''s a page.pdf' 'it'\\''s a page', and "
                           "convert 'it'\\''s a page.png'\n";
  ASSERT_NE(r.output.find(hint), std::string::npos) << r.output;
  if (have({"pdftoppm"})) {
    EXPECT_TRUE(ok(hint.substr(std::string("such as with ").size(), hint.find(", and") - 13)));
    EXPECT_TRUE(fs::exists("it's a page.png"));
  }
}

// The libraries a run loads, as the dynamic loader tells them.
TEST(NewFormats, EachLibraryIsLoadedWithItsFirstPictureOnly) {
  if (!have({"pnmtopng", "cwebp", "heif-enc"})) GTEST_SKIP() << "netpbm, webp or libheif-examples missing";
  ScratchDir dir;
  write_sources();
  ASSERT_TRUE(ok("pnmtopng c.ppm > c.png && cwebp -quiet c.png -o c.webp && heif-enc c.png -o c.heic >/dev/null"));
  write_text("d.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='1in' height='1in'><rect width='9' height='9'/></svg>\n");
  const std::string png = loaded_libraries("c.png");
  ASSERT_NE(png.find("file="), std::string::npos) << "LD_DEBUG said nothing";
  for (const char* library : {"libwebp", "libheif", "librsvg", "libcairo", "libtiff", "libSDL2"})
    EXPECT_EQ(png.find(library), std::string::npos) << library << " loaded to convert a PNG:\n" << png;
  EXPECT_NE(loaded_libraries("c.webp").find("libwebpdemux.so"), std::string::npos);
  EXPECT_NE(loaded_libraries("c.heic").find("libheif.so"), std::string::npos);
  const std::string svg = loaded_libraries("d.svg");
  EXPECT_NE(svg.find("librsvg-2.so"), std::string::npos);
  EXPECT_EQ(svg.find("libheif"), std::string::npos) << svg;
}

}  // namespace
}  // namespace kalmosa::testing
