// The GIF reader's fast loop against its general loop: every picture must give the same
// work raster, picture description and console text whichever loop takes the plain codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "readers/gif_reader.hpp"
#include "driver/formats.hpp"
#include "readers/hand_gif.hpp"
#include "support/picture_fixtures.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

namespace fs = std::filesystem;

void expect_same_outcome(const std::string& picture) {
  const ReaderOutcome fast = run_reader(picture, reader_of("GIF"));
  const ReaderOutcome general = run_reader(picture, decode_gif_general_only);
  EXPECT_EQ(fast.exit_status, general.exit_status);
  EXPECT_EQ(fast.console, general.console);
  EXPECT_EQ(fast.picture.line_length, general.picture.line_length);
  EXPECT_EQ(fast.picture.bits_per_sample, general.picture.bits_per_sample);
  EXPECT_EQ(fast.picture.grey, general.picture.grey);
  EXPECT_EQ(fast.aspect_x, general.aspect_x);
  EXPECT_EQ(fast.aspect_y, general.aspect_y);
  EXPECT_EQ(fast.raster_path, general.raster_path);
  EXPECT_TRUE(fast.raster == general.raster) << "the work rasters differ";
}

// The picture whole, and cut short at `places` places spread over it (none for 0): the end
// of the data then falls inside sub-blocks, codes and strings.
void expect_same_outcomes_when_cut(const std::vector<std::uint8_t>& whole, std::size_t places = 40) {
  write_file("pic.gif", whole);
  {
    SCOPED_TRACE("whole");
    expect_same_outcome("pic.gif");
  }
  if (places == 0) return;
  const std::size_t step = std::max<std::size_t>(1, whole.size() / places);
  for (std::size_t n = 13; n < whole.size(); n += step) {
    SCOPED_TRACE(n);
    write_file("pic.gif", std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
    expect_same_outcome("pic.gif");
  }
}

std::vector<fs::path> gifs_in(const fs::path& folder) {
  std::vector<fs::path> found;
  if (!fs::is_directory(folder)) return found;
  for (const fs::directory_entry& e : fs::directory_iterator(folder))
    if (e.is_regular_file() && e.path().filename().string() != "README.md") found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

// The corpus is large and its files are mutants already, cut and mangled by the fuzzer:
// each whole; the crashers and the example cut at many places. The pictures are dealt out
// to shards that run side by side.
constexpr int kShards = 12;

class GifLoopsShard : public ::testing::TestWithParam<int> {};

TEST_P(GifLoopsShard, FastAndGeneralLoopAgreeOnTheCorpusAndExamples) {
  const fs::path source = KALMOSA_SOURCE_DIR;
  const std::vector<fs::path> corpus = gifs_in(source / "fuzz/corpus/gif");
  std::vector<fs::path> pictures = gifs_in(source / "fuzz/crashers/gif");
  pictures.push_back(source / "examples/ball.gif");
  ASSERT_GE(corpus.size(), 6u);
  std::vector<std::pair<fs::path, std::size_t>> jobs;  // a picture and the places it is cut at
  for (const fs::path& picture : corpus) jobs.emplace_back(picture, 0);
  for (const fs::path& picture : pictures) jobs.emplace_back(picture, 40);
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < jobs.size(); i += kShards) {
    SCOPED_TRACE(jobs[i].first.filename().string());
    ScratchDir dir;
    expect_same_outcomes_when_cut(read_file(jobs[i].first.string()), jobs[i].second);
  }
}

INSTANTIATE_TEST_SUITE_P(GifLoops, GifLoopsShard, ::testing::Range(0, kShards));

struct EncodedCase {
  const char* name;
  int colours;
  int width, height;
  const char* command;  // makes pic.gif from src.ppm
};

// Pictures whose code tables fill up (clear codes, 12-bit codes), with every sample width
// and rows longer than the stored 3000 pixels.
TEST(GifLoops, FastAndGeneralLoopAgreeOnEncodedPictures) {
  const EncodedCase cases[] = {
      {"two colours", 2, 61, 40, "pamtogif src.ppm > pic.gif"},
      {"eight colours interlaced", 8, 77, 53, "pamtogif -interlace src.ppm > pic.gif"},
      {"sixteen colours, tables filled", 16, 300, 200, "pamtogif src.ppm > pic.gif"},
      {"256 colours, tables filled", 256, 320, 240, "/usr/bin/convert src.ppm pic.gif"},
      {"two colours wider than 3000 pixels", 2, 3301, 7, "pamtogif src.ppm > pic.gif"},
      {"sixteen colours wider than 3000 pixels", 16, 3501, 4, "pamtogif src.ppm > pic.gif"},
      {"256 colours wider than 3000 pixels", 256, 3100, 3,
       "/usr/bin/python3 -c \"from PIL import Image; Image.open('src.ppm').convert('P', palette=Image.ADAPTIVE, "
       "colors=256).save('pic.gif')\""},
  };
  for (const EncodedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    write_ppm("src.ppm", c.width, c.height, colour_palette(c.colours),
              [&](int x, int y) { return (x * 7 + y * 3 + ((x * y) >> 3) + ((x ^ y) & 5)) % c.colours; });
    ASSERT_TRUE(encode(c.command));
    expect_same_outcomes_when_cut(read_file("pic.gif"));
  }
}

// Pictures coded here, for what encoders do not write: tables that stay full to the end,
// with every later code 12 bits wide and defining nothing, and image data in sub-blocks of
// every size, down to one byte, so that the bits held cross several of them. Flat runs and
// noise give long strings and short ones, at every sample width, in rows longer than the
// stored 3000 pixels too.
TEST(GifLoops, FastAndGeneralLoopAgreeOnCodedPictures) {
  const struct {
    const char* name;
    int bits;
    int width, height;
    bool clear_when_full;
    std::vector<std::size_t> sub_blocks;
  } cases[] = {
      {"256 colours, full table kept", 8, 320, 240, false, {255}},
      {"256 colours, full table cleared, short sub-blocks", 8, 320, 240, true, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144}},
      {"256 colours, full table kept, short sub-blocks", 8, 200, 300, false, {7, 1, 4, 250, 2, 9}},
      {"16 colours, full table kept, one-byte sub-blocks", 4, 150, 100, false, {1}},
      {"two colours, full table kept", 1, 333, 200, false, {3, 255, 1}},
      {"eight colours, full table cleared", 3, 257, 90, true, {2, 17}},
      {"256 colours wider than 3000 pixels, full table kept", 8, 3300, 12, false, {5, 255, 11}},
      {"four colours wider than 3000 pixels", 2, 13000, 4, true, {1, 2, 4, 8, 16, 32, 64, 128}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const int colours = 1 << c.bits;
    std::vector<int> indices;
    std::uint32_t state = 12345;
    auto random = [&state](std::uint32_t n) {
      state = state * 1103515245u + 12345u;
      return (state >> 8) % n;
    };
    const std::size_t pixels = static_cast<std::size_t>(c.width) * c.height;
    while (indices.size() < pixels) {
      const int colour = static_cast<int>(random(static_cast<std::uint32_t>(colours)));
      const std::uint32_t flat = random(300), noisy = random(400);
      for (std::uint32_t k = 0; k < flat; ++k) indices.push_back(colour);
      for (std::uint32_t k = 0; k < noisy; ++k) indices.push_back(static_cast<int>(random(static_cast<std::uint32_t>(colours))));
    }
    indices.resize(pixels);
    HandGif g;
    g.width = c.width;
    g.height = c.height;
    g.bits = c.bits;
    g.palette.clear();
    for (int i = 0; i < colours; ++i) {
      const auto v = static_cast<std::uint8_t>(i * 255 / (colours - 1));
      g.palette.push_back({v, v, v});
    }
    g.code_size = std::max(2, c.bits);
    g.codes = lzw_codes(g.code_size, indices, c.clear_when_full);
    g.sub_blocks = c.sub_blocks;
    expect_same_outcomes_when_cut(gif_bytes(g));
  }
}

}  // namespace
}  // namespace kalmosa::testing
