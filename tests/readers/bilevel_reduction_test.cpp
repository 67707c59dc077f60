// Black-and-white pictures too wide for the row buffers, reduced on reading: every dot and
// every line one pixel thin stays, as TeX and dvipng show the fonts, whichever reader and
// encoder the picture comes through; a picture of 65535 x 65535 pixels with two dots, as
// PNG and as LZW and Deflate TIFF, ends as its ink says within a small address space and
// file size; and only a picture without ink is said to have none.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "readers/encoded_pictures.hpp"
#include "readers/tiff_cut_test_support.hpp"
#include "support/picture_fixtures.hpp"
#include "support/tex_render.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoInk = "kalmosa: No black pixels in the picture, nothing to generate";

bool have_render_tools() {
  for (const char* tool : {"tex", "dvipng", "pnmtopng", "pngtopnm", "pnmtoplainpnm", "tiffcp", "/usr/bin/python3"})
    if (!have_program(tool)) return false;
  return run_command({"/usr/bin/python3", "-c", "import PIL"}).exit_status == 0;
}

// The picture of a PBM file reduced by `factor`, a block with any black pixel black, as
// rows of '#' and '.' cut to their ink.
std::vector<std::string> reduced_rows(const std::string& pbm, int factor) {
  const Pnm picture = read_pnm(pbm);
  const int width = (picture.width + factor - 1) / factor, height = (picture.height + factor - 1) / factor;
  std::vector<std::string> rows(static_cast<std::size_t>(height), std::string(static_cast<std::size_t>(width), '.'));
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      if (picture.at(x, y) != 0) rows[static_cast<std::size_t>(y / factor)][static_cast<std::size_t>(x / factor)] = '#';
  return ink_box(rows);
}

std::size_t black_pixels(const std::vector<std::string>& rows) {
  std::size_t n = 0;
  for (const std::string& row : rows) n += static_cast<std::size_t>(std::count(row.begin(), row.end(), '#'));
  return n;
}

// 240 single black pixels on a row 30000 pixels wide: 3750 bytes, reduced by 1:2; and
// lines one pixel thin, across, down and aslant, on a row of 50000 pixels, reduced by 1:3.
constexpr const char* kDrawings =
    "from PIL import Image, ImageDraw\n"
    "dots = Image.new('1', (30000, 300), 1)\n"
    "for i in range(240):\n"
    "    dots.putpixel((60 + (i % 24) * 1240 + (i * 37) % 40, 15 + (i // 24) * 28 + (i * 7) % 5), 0)\n"
    "dots.save('dots.png')\n"
    "lines = Image.new('1', (50000, 240), 1)\n"
    "d = ImageDraw.Draw(lines)\n"
    "d.line((10, 7, 49990, 7), fill=0)\n"
    "d.line((25001, 0, 25001, 239), fill=0)\n"
    "d.line((100, 230, 4000, 20), fill=0)\n"
    "d.line((30000, 100, 30002, 100), fill=0)\n"
    "lines.save('lines.png')\n";

// Converts `picture` in a folder of its own, named "pic" as render_pic() wants it.
RunResult convert_as_pic(const std::string& folder, const std::string& picture) {
  fs::create_directory(folder);
  fs::current_path(folder);
  RunResult r = run_kalmosa_binary({"-fpic", "../" + picture}, {{"TMPDIR", fs::current_path().string()}});
  fs::current_path("..");
  return r;
}

struct Encoding {
  const char* file;
  const char* command;  // makes `file` from <name>.png
};

TEST(BilevelReduction, EveryDotAndThinLineStaysWhicheverReaderReadsIt) {
  if (!have_render_tools()) GTEST_SKIP() << "TeX, dvipng, netpbm, libtiff-tools or Pillow missing";
  ScratchDir dir;
  ASSERT_TRUE(encode("/usr/bin/python3 -c \"" + std::string(kDrawings) + "\""));
  const Encoding encodings[] = {
      {"raw.pbm", "pngtopnm NAME.png > raw.pbm"},
      {"plain.pbm", "pngtopnm NAME.png | pnmtoplainpnm > plain.pbm"},
      {"interlaced.png", "pngtopnm NAME.png | pnmtopng -interlace > interlaced.png"},
      {"fax.tif", "/usr/bin/python3 -c \"from PIL import Image; Image.open('NAME.png').save('fax.tif', "
                  "compression='group4')\""},
      {"lzw.tif", "/usr/bin/python3 -c \"from PIL import Image; Image.open('NAME.png').save('lzw.tif', "
                  "compression='tiff_lzw')\""},
  };
  const struct {
    const char* name;
    int factor;
    std::size_t dots;  // black pixels after the reduction, 0: not counted
  } drawings[] = {{"dots", 2, 240}, {"lines", 3, 0}};
  for (const auto& drawing : drawings) {
    SCOPED_TRACE(drawing.name);
    const std::string name = drawing.name;
    ASSERT_TRUE(encode("pngtopnm " + name + ".png > " + name + ".pbm"));
    const std::vector<std::string> want = reduced_rows(name + ".pbm", drawing.factor);
    if (drawing.dots != 0) {
      EXPECT_EQ(black_pixels(want), drawing.dots);
    }

    RunResult png = convert_as_pic("png-" + name, name + ".png");
    ASSERT_EQ(png.exit_status, 0) << png.output;
    EXPECT_NE(png.output.find("kalmosa: reducing the picture by 1:" + std::to_string(drawing.factor) +
                              " to fit 3000 bytes (24000 pixels) a row\n"),
              std::string::npos)
        << png.output;
    EXPECT_EQ(png.output.find(kNoInk), std::string::npos) << png.output;
    fs::current_path("png-" + name);
    std::string log;
    const std::vector<std::string> rendered = ink_box(render_pic(log));
    for (const char* file : {"pic.dvi", "pic.log", "pic.png"}) fs::remove(file);
    fs::current_path(dir.path());
    ASSERT_FALSE(rendered.empty()) << log;
    EXPECT_EQ(rendered.size(), want.size());
    EXPECT_EQ(black_pixels(rendered), black_pixels(want));
    EXPECT_TRUE(rendered == want) << "the rendering differs from the reduced picture";

    // Through every other reader and encoder, the same fonts.
    for (const Encoding& e : encodings) {
      SCOPED_TRACE(e.file);
      std::string command = e.command;
      for (std::size_t at; (at = command.find("NAME")) != std::string::npos;) command.replace(at, 4, name);
      ASSERT_TRUE(encode(command + " 2>/dev/null"));
      const std::string folder = std::string(e.file) + "-" + name;
      RunResult r = convert_as_pic(folder, e.file);
      ASSERT_EQ(r.exit_status, 0) << r.output;
      encoded::expect_same_outputs(folder, "png-" + name, e.file);
    }
  }
}

// A white 1-bit picture of `width` x `height` pixels but for black pixels at `dots`, as a
// PNG whose rows libpng inflates one at a time.
void write_png(const std::string& path, std::uint32_t width, std::uint32_t height,
               const std::vector<std::pair<std::uint32_t, std::uint32_t>>& dots) {
  auto chunk = [](std::ofstream& out, const char* type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes(4);
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(data.size() >> (24 - 8 * i));
    bytes.insert(bytes.end(), type, type + 4);
    bytes.insert(bytes.end(), data.begin(), data.end());
    const uLong crc = crc32(0, bytes.data() + 4, static_cast<uInt>(bytes.size() - 4));
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  std::vector<std::uint8_t> header(13, 0);
  for (int i = 0; i < 4; ++i) {
    header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    header[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
  }
  header[8] = 1;  // bits a sample; grey, 0 black
  const std::size_t row_bytes = (width + 7) / 8;
  std::vector<std::uint8_t> row(1 + row_bytes), data;
  z_stream z{};
  deflateInit(&z, Z_DEFAULT_COMPRESSION);
  std::vector<std::uint8_t> out(1 << 16);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(row.begin() + 1, row.end(), std::uint8_t{0xFF});
    for (const auto& [x, dot_y] : dots)
      if (dot_y == y) row[1 + x / 8] = static_cast<std::uint8_t>(row[1 + x / 8] & ~(0x80u >> (x % 8)));
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      data.insert(data.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::ofstream file(path, std::ios::binary);
  file.write("\x89PNG\r\n\x1a\n", 8);
  chunk(file, "IHDR", header);
  chunk(file, "IDAT", data);
  chunk(file, "IEND", {});
}

// The same picture as a TIFF of Deflate strips of 256 rows, white 0 (min-is-white), its
// directory after them.
void write_deflate_tiff(const std::string& path, std::uint32_t width, std::uint32_t height,
                        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& dots) {
  constexpr std::uint32_t kStripRows = 256;
  const std::size_t row_bytes = (width + 7) / 8;
  const std::uint32_t strips = (height + kStripRows - 1) / kStripRows;
  std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 0, 0, 0, 0};
  std::vector<std::uint32_t> offsets, counts;
  std::vector<std::uint8_t> white_strip;  // one full strip without a dot, compressed once
  for (std::uint32_t s = 0; s < strips; ++s) {
    const std::uint32_t first = s * kStripRows, rows = std::min(kStripRows, height - first);
    bool dotted = rows != kStripRows;
    for (const auto& dot : dots) dotted = dotted || (dot.second >= first && dot.second < first + rows);
    if (!dotted && !white_strip.empty()) {
      offsets.push_back(static_cast<std::uint32_t>(file.size()));
      counts.push_back(static_cast<std::uint32_t>(white_strip.size()));
      file.insert(file.end(), white_strip.begin(), white_strip.end());
      continue;
    }
    std::vector<std::uint8_t> raw(row_bytes * rows, 0);
    for (const auto& [x, y] : dots)
      if (y >= first && y < first + rows) raw[(y - first) * row_bytes + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(size);
    compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
    packed.resize(size);
    if (!dotted) white_strip = packed;
    offsets.push_back(static_cast<std::uint32_t>(file.size()));
    counts.push_back(static_cast<std::uint32_t>(packed.size()));
    file.insert(file.end(), packed.begin(), packed.end());
  }
  // The arrays of offsets and counts, then the directory.
  auto put32 = [&file](std::size_t at, std::uint32_t v) {
    if (file.size() < at + 4) file.resize(at + 4);
    for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto put16 = [&file](std::size_t at, std::uint32_t v) {
    file[at] = static_cast<std::uint8_t>(v);
    file[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  const std::size_t offsets_at = file.size(), counts_at = offsets_at + 4 * strips;
  for (std::uint32_t s = 0; s < strips; ++s) {
    put32(offsets_at + 4 * s, offsets[s]);
    put32(counts_at + 4 * s, counts[s]);
  }
  const std::vector<TiffEntry> entries = {
      {256, 4, 1, width},  {257, 4, 1, height}, {258, 3, 1, 1},          {259, 3, 1, 8}, {262, 3, 1, 0},
      {273, 4, strips, static_cast<std::uint32_t>(offsets_at)},          {277, 3, 1, 1}, {278, 4, 1, kStripRows},
      {279, 4, strips, static_cast<std::uint32_t>(counts_at)}};
  const std::size_t directory = file.size();
  put32(4, static_cast<std::uint32_t>(directory));
  file.resize(directory + 2 + 12 * entries.size() + 4, 0);
  put16(directory, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = directory + 2 + 12 * i;
    put16(at, entries[i].tag);
    put16(at + 2, entries[i].type);
    put32(at + 4, entries[i].count);
    if (entries[i].type == 3) put16(at + 8, entries[i].value); else put32(at + 8, entries[i].value);
  }
  write_file(path, file);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The built program in the current folder, with no file above `file_bytes` and (but under
// AddressSanitizer, which reserves far more) no address space above `address_bytes`.
StreamResult run_limited(const std::vector<std::string>& parameters, std::uint64_t file_bytes,
                         std::uint64_t address_bytes) {
  std::vector<std::string> command = {"prlimit", "--fsize=" + std::to_string(file_bytes)};
  if (!kSanitized) command.push_back("--as=" + std::to_string(address_bytes));
  command.push_back(KALMOSA_BINARY);
  command.insert(command.end(), parameters.begin(), parameters.end());
  return run_command_streams(command, {{"TMPDIR", fs::current_path().string()}}, "", 300);
}

TEST(BilevelReduction, AWhitePictureOf65535SquarePixelsEndsAsItsInkSays) {
  if (!have_render_tools() || !have_program("prlimit")) GTEST_SKIP() << "TeX, dvipng, tiffcp, Pillow or prlimit missing";
  ScratchDir dir;
  constexpr std::uint32_t kSide = 65535;
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  // Two dots 20 pixels apart across and 30 down once reduced by 1:3, and two at opposite
  // corners, whose ink box needs far more than 26 fonts.
  write_png("near.png", kSide, kSide, {{300, 30000}, {360, 30090}});
  write_deflate_tiff("near-deflate.tif", kSide, kSide, {{300, 30000}, {360, 30090}});
  ASSERT_TRUE(encode("tiffcp -c lzw near-deflate.tif near-lzw.tif"));
  write_png("far.png", kSide, kSide, {{0, 0}, {kSide - 1, kSide - 1}});
  const std::string reduced = "kalmosa: reducing the picture by 1:3 to fit 3000 bytes (24000 pixels) a row\n";

  for (const char* picture : {"near.png", "near-deflate.tif", "near-lzw.tif"}) {
    SCOPED_TRACE(picture);
    const std::string folder = std::string("out-") + picture;
    fs::create_directory(folder);
    fs::current_path(folder);
    const StreamResult r = run_limited({"-fpic", std::string("../") + picture}, 64 * kMiB, 64 * kMiB);
    EXPECT_FALSE(r.timed_out);
    ASSERT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.rfind(reduced, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(kNoInk), std::string::npos) << r.err;
    // Both dots, where they belong.
    std::string log;
    const std::vector<std::string> rendered = ink_box(render_pic(log));
    ASSERT_FALSE(rendered.empty()) << log;
    ASSERT_EQ(rendered.size(), 31u);
    ASSERT_EQ(rendered[0].size(), 21u);
    EXPECT_EQ(black_pixels(rendered), 2u);
    EXPECT_EQ(rendered[0][0], '#');
    EXPECT_EQ(rendered[30][20], '#');
    EXPECT_TRUE(leftover_temporaries(".").empty());
    fs::current_path(dir.path());
  }

  fs::create_directory("out-far");
  fs::current_path("out-far");
  const StreamResult far = run_limited({"-fpic", "../far.png"}, 64 * kMiB, 64 * kMiB);
  EXPECT_FALSE(far.timed_out);
  EXPECT_EQ(far.exit_status, 1) << far.out << far.err;
  EXPECT_NE((far.out + far.err).find("more than 26 fonts necessary, try a smaller bitmap\n"), std::string::npos)
      << far.out << far.err;
  EXPECT_EQ(far.err.find(kNoInk), std::string::npos) << far.err;
  EXPECT_TRUE(leftover_temporaries(".").empty());
  EXPECT_FALSE(file_exists("pic.tex"));
}

// Without ink, reduced or not, the picture is said to have none.
TEST(BilevelReduction, OnlyAPictureWithoutInkIsSaidToHaveNone) {
  if (!have_render_tools()) GTEST_SKIP() << "netpbm or Pillow missing";
  ScratchDir dir;
  for (const char* size : {"30000 300", "300 30"}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(encode(std::string("pbmmake -white ") + size + " | pnmtopng > white.png"));
    RunResult r = run_kalmosa_binary({"-fwhite", "white.png"}, {{"TMPDIR", dir.path()}});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.output.find(std::string(kNoInk) + "\n"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace kalmosa::testing
