// Pictures whose size already decides their refusal are refused before their rows are
// decoded, with the message the whole run would end with; a large picture that fits is
// read as before. Valid files too large for a decoder are called that, not broken.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "run/picture_limits.hpp"
#include "support/picture_fixtures.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

namespace fs = std::filesystem;

Settings settings_of(const std::vector<std::string>& options) {
  std::vector<std::string> parameters = options;
  parameters.push_back("pic.png");
  return parse_parameters(parameters).settings;
}

TEST(SizeRefusal, WhatTheSizeOfAGreyPictureDecides) {
  struct Case {
    std::vector<std::string> options;
    std::uint32_t width, rows;
    bool bilevel;
    std::string refusal;
  };
  const Case cases[] = {
      // Halftoned 6000 x 2000 at 144 x 150 pixel cells: 42 x 14 cells, 28 fonts.
      {{}, 3000, 1000, false, kTooManyFonts},
      {{}, 3000, 900, false, ""},  // about 42 x 12 cells, less the margins: 24 fonts
      {{}, 3000, 3000, true, ""},  // black and white: the ink decides
      {{"-wn"}, 3000, 3000, false, ""},         // no white dot: the ink decides
      {{"-u3", "-c2"}, 3000, 3000, false, ""},  // the white dot lies below the cell
      {{"-m100"}, 3000, 3000, false, ""},       // scaled first
      {{"-h600"}, 3000, 1500, false, kTooManyFonts},  // 21 x 10 cells of 296 x 300, 5 a font
      {{"-u7"}, 1500, 10, false, kHalftoneRowTooLong},  // 7 x 1500 / 8 bytes a row
      {{"-u4", "-ry"}, 1400, 10, false, kHalftoneRowTooLong},
      {{"-u2"}, 1000, 200, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.rows) + " " +
                 (c.options.empty() ? "" : c.options.front()));
    EXPECT_EQ(size_refusal(settings_of(c.options), c.width, c.rows, c.bilevel), c.refusal);
  }
}

// A halftoned row too long gets both lines of its refusal and nothing after them, whether
// the picture's header shows it (PGM, GIF) or only the halftoning does (a pure bitmap); one
// sample less fits.
TEST(SizeRefusal, RowsTooLongToHalftoneAreRefusedWithTheirWayOut) {
  const std::string refusal = kHalftoneRowTooLong + "\nTry again by decreasing param <u> or <r=n>\n";
  struct Case {
    const char* encoder;
    std::vector<std::string> options;
    bool refused;
  };
  const Case cases[] = {
      {"pgmramp -lr 1464 12 > pict.pgm", {"-u7", "pict.pgm"}, true},  // 1464 x 7 / 8 = 1281 bytes
      {"pgmramp -lr 1464 12 | pnmtopng > pict.png", {"-u7", "pict.png"}, true},
      {"pgmramp -lr 1464 12 | ppmtogif > pict.gif 2>/dev/null", {"-u7", "pict.gif"}, true},
      {"pgmramp -lr 1464 12 | tail -c 17568 > pict", {"-u7", "-gy", "-l1464", "pict"}, true},  // the raster
      {"pgmramp -lr 1462 12 > pict.pgm", {"-u7", "pict.pgm"}, false},  // 1280 bytes
      {"pgmramp -lr 1464 12 > pict.pgm", {"-u9", "pict.pgm"}, true},   // -u9 is -u7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoder);
    ScratchDir dir;
    ASSERT_TRUE(encode(c.encoder));
    const RunResult r = run_kalmosa_binary(c.options, {{"TMPDIR", dir.path()}});
    EXPECT_EQ(r.exit_status, c.refused ? 1 : 0) << r.output;
    const std::size_t at = r.output.find(refusal);
    if (!c.refused) {
      EXPECT_EQ(at, std::string::npos) << r.output;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(at + refusal.size(), r.output.size()) << r.output;
  }
}

// The built program in a shell whose file size limit is `kilobytes`: a temporary raster
// beyond it ends the run by SIGXFSZ.
RunResult run_with_file_limit(const std::string& parameters, int kilobytes) {
  return run_command({"sh", "-c", "ulimit -f " + std::to_string(kilobytes * 2) + "; exec '" KALMOSA_BINARY "' " + parameters},
                     {{"TMPDIR", fs::current_path().string()}});
}

TEST(SizeRefusal, PicturesTheirSizeRefusesWriteNoLargeRaster) {
  ScratchDir dir;
  // Grey: refused from the header. Black: refused once the ink read so far needs more
  // than 26 fonts; the whole picture would be a raster of 9 MB.
  ASSERT_TRUE(encode("pgmramp -lr 3000 1200 | pnmtopng > grey.png 2>/dev/null"));
  ASSERT_TRUE(encode("pbmmake -black 24000 3000 | pnmtopng > black.png 2>/dev/null"));
  ASSERT_TRUE(encode("pgmramp -lr 3000 1200 | cjpeg -grayscale -arithmetic > grey.jpg 2>/dev/null"));
  for (const char* picture : {"grey.png", "black.png", "grey.jpg"}) {
    SCOPED_TRACE(picture);
    RunResult r = run_with_file_limit(picture, 2048);
    EXPECT_EQ(r.exit_status, 1) << r.output;
    EXPECT_NE(r.output.find("more than 26 fonts necessary, try a smaller bitmap\n"), std::string::npos) << r.output;
    EXPECT_TRUE(leftover_temporaries(".").empty());
  }
  // A picture as large whose ink is small fits, and is converted as before.
  ASSERT_TRUE(encode("pbmmake -white 24000 3000 > white.pbm && pbmmake -black 300 200 > ink.pbm && "
                     "pnmpaste ink.pbm 12000 1400 white.pbm | pnmtopng > sparse.png"));
  RunResult sparse = run_command({KALMOSA_BINARY, "sparse.png"}, {{"TMPDIR", dir.path()}});
  EXPECT_EQ(sparse.exit_status, 0) << sparse.output;
  EXPECT_TRUE(file_exists("sparsea.tfm"));
}

TEST(SizeRefusal, ValidFilesTooLargeForADecoderAreNotCalledBroken) {
  ScratchDir dir;
  // A progressive JPEG of 12000 x 12000 keeps 288 MB of coefficients: its header says so.
  ASSERT_TRUE(encode("pgmramp -lr 64 64 | cjpeg -grayscale -progressive > big.jpg 2>/dev/null"));
  std::vector<std::uint8_t> jpeg = read_file("big.jpg");
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
      jpeg[i + 5] = jpeg[i + 7] = 12000 >> 8;
      jpeg[i + 6] = jpeg[i + 8] = 12000 & 0xFF;
      break;
    }
  write_file("big.jpg", jpeg);
  RunResult r = run_kalmosa_binary({"big.jpg"}, {{"TMPDIR", dir.path()}});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.output.find("kalmosa: big.jpg: the JPEG picture is too large for this reader (needs about 275 MB); "
                          "save it as a baseline (not progressive) JPEG or as PNG, or make it smaller\n"),
            std::string::npos)
      << r.output;

  // A PNG with 12 MB of compressed text: beyond what one compressed text may take.
  const std::string one_text_refused =
      "the PNG file takes more than 8 MB once inflated, too large for this reader; save the picture without it\n";
  ASSERT_TRUE(encode("(printf 'Comment '; head -c 12000000 /dev/zero | tr '\\0' x) > text.txt && "
                     "pgmramp -lr 64 64 | pnmtopng -ztxt text.txt > text.png 2>/dev/null"));
  RunResult text = run_kalmosa_binary({"text.png"}, {{"TMPDIR", dir.path()}});
  EXPECT_EQ(text.exit_status, 1);
  EXPECT_NE(text.output.find("kalmosa: text.png: a compressed text of " + one_text_refused), std::string::npos)
      << text.output;

  // Text that does not inflate is left alone, and so is a large chunk the reader does not
  // keep; a plain text beyond the budget is refused by the budget of all text, and so is
  // compressed text beyond it in chunks that each keep within their own limit. Each
  // refusal names the limit that was passed.
  ASSERT_TRUE(encode("pgmramp -lr 64 64 | pnmtopng > plain.png 2>/dev/null"));
  const std::vector<std::uint8_t> plain = read_file("plain.png");
  auto chunk_of = [](const char* type, const std::string& data) {
    std::vector<std::uint8_t> chunk(4);
    for (int i = 0; i < 4; ++i) chunk[i] = static_cast<std::uint8_t>(data.size() >> (24 - 8 * i));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<std::uint8_t>(crc >> (24 - 8 * i)));
    return chunk;
  };
  auto with_chunks = [&plain, &chunk_of](const char* type, const std::vector<std::string>& data) {
    std::vector<std::uint8_t> png = plain;
    for (const std::string& d : data) {
      const std::vector<std::uint8_t> chunk = chunk_of(type, d);
      png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the signature and header
    }
    return png;
  };
  auto with_chunk = [&with_chunks](const char* type, const std::string& data) { return with_chunks(type, {data}); };
  // Keyword, compression method and the text compressed; an iTXt's flags, language and
  // translated keyword besides.
  auto compressed = [](std::size_t bytes) {
    const std::string text(bytes, 'x');
    uLongf size = compressBound(static_cast<uLong>(bytes));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(bytes), 9);
    out.resize(size);
    return out;
  };
  const std::string keyword("Comment\0\0", 9);
  const std::string international("Comment\0\1\0en\0\0", 14);
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const struct {
    const char* file;
    std::vector<std::uint8_t> bytes;
    const char* refusal;  // nullptr: read
  } chunks[] = {
      {"broken-text.png", with_chunk("zTXt", std::string("Comment\0\0\x78\x9c\xff\xff\xff", 13)), nullptr},
      {"private.png", with_chunk("prIv", std::string(17u << 20, 'x')), nullptr},
      {"plain-text.png", with_chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(17u << 20, 'x')),
       "the PNG file's text or other extra chunks take more than 16 MB, too large for this reader; "
       "save the picture without them\n"},
      {"just-under.png", with_chunk("zTXt", keyword + compressed(8 * kMiB - 1)), nullptr},
      {"just-eight.png", with_chunk("iTXt", international + compressed(8 * kMiB)), nullptr},
      {"just-above.png", with_chunk("zTXt", keyword + compressed(8 * kMiB + 1)), "a compressed text of "},
      {"just-above-i.png", with_chunk("iTXt", international + compressed(8 * kMiB + 1)), "a compressed text of "},
      {"texts.png", with_chunks("zTXt", {keyword + compressed(6 * kMiB), keyword + compressed(6 * kMiB),
                                         keyword + compressed(6 * kMiB)}),
       "the PNG file's text or other extra chunks take more than 16 MB, too large for this reader; "
       "save the picture without them\n"},
  };
  for (const auto& c : chunks) {
    SCOPED_TRACE(c.file);
    write_file(c.file, c.bytes);
    RunResult r = run_kalmosa_binary({"-fchunk", c.file}, {{"TMPDIR", dir.path()}});
    EXPECT_EQ(r.exit_status, c.refusal == nullptr ? 0 : 1) << r.output;
    if (c.refusal == nullptr) continue;
    const std::string line = std::string("kalmosa: ") + c.file + ": " + c.refusal;
    EXPECT_NE(r.output.find(std::string(c.refusal).back() == '\n' ? line : line + one_text_refused),
              std::string::npos)
        << r.output;
  }

  // A netpbm header with a comment right after a number, as netpbm reads it.
  std::string header = "P5\n61#x\n41\n255#maxval\n";
  std::vector<std::uint8_t> pgm(header.begin(), header.end());
  for (int i = 0; i < 61 * 41; ++i) pgm.push_back(static_cast<std::uint8_t>(i * 7 % 256));
  write_file("comment.pgm", pgm);
  ASSERT_TRUE(encode("pamfile comment.pgm | grep -q '61 by 41'"));
  RunResult pnm = run_kalmosa_binary({"comment.pgm"}, {{"TMPDIR", dir.path()}});
  EXPECT_EQ(pnm.exit_status, 0) << pnm.output;
}

}  // namespace
}  // namespace kalmosa::testing
