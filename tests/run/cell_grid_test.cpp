// The size of the halftoned picture is decided once: the refusal from a picture's header
// gives the verdict the halftoning gives, and a cell side above 7 is the side of 7 wherever
// the picture comes from.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run/picture_limits.hpp"
#include "support/halftone_methods.hpp"
#include "support/picture_fixtures.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

namespace fs = std::filesystem;

// Every grey in every part of the picture, so that the ink reaches all four edges.
std::vector<std::uint8_t> gradient(int width, int rows) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x) bytes.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) % 256));
  return bytes;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
  return text;
}

TEST(CellGrid, RefusalFromTheHeaderGivesTheVerdictOfTheHalftoning) {
  struct Case {
    std::vector<std::string> options;
    int width, rows;  // samples
  };
  // Sizes whose verdict the size alone decides: rows too long for the halftoning, ink of
  // more than 26 fonts whatever the greys, and pictures that fit.
  const Case cases[] = {
      {{}, 3000, 1000},         // 6000 x 2000 printer pixels: 42 x 14 characters, 28 fonts
      {{}, 3000, 900},          // 42 x 12 characters, 24 fonts
      {{"-h600"}, 3000, 1500},  // 21 x 10 characters of 296 x 300, 5 a font
      {{"-u3", "-c4"}, 2000, 500},
      {{"-ry"}, 1500, 500},
      {{"-sy"}, 3000, 1200},
      {{"-u9"}, 1200, 40},        // cells of 7: 1050 bytes a row
      {{"-u9"}, 1500, 10},        // 1313 bytes a row
      {{"-u4", "-ry"}, 1400, 10},  // 1400 bytes a row
      {{"-u7", "-ry"}, 730, 2},    // 1278 bytes a row
      {{"-u7", "-ry"}, 732, 2},    // 1281 bytes a row
      {{"-u5", "-sy"}, 1860, 4},   // 5.5 pixels a sample: 1279 bytes a row
      {{"-u5", "-sy"}, 1862, 4},   // 1281 bytes a row
  };
  for (const OfferedMethod& method : offered_methods()) {
    ASSERT_NE(method.option, "?") << "no option chooses a halftoning method";
    for (const Case& c : cases) {
      std::vector<std::string> options = c.options;
      if (!method.option.empty()) options.push_back(method.option);
      SCOPED_TRACE(joined(options) + " " + std::to_string(c.width) + " x " + std::to_string(c.rows));
      std::vector<std::string> parameters = options;
      parameters.push_back("pic.pgm");
      const std::string predicted = size_refusal(parse_parameters(parameters).settings, c.width, c.rows, false);

      // The same size as a pure bitmap, which nothing refuses before it is halftoned.
      ScratchDir dir;
      write_file("pic.raw", gradient(c.width, c.rows));
      parameters = options;
      parameters.insert(parameters.begin(), {"-gy", "-l" + std::to_string(c.width)});
      parameters.push_back("pic.raw");
      const RunResult run = run_in_process(parameters, {{"TMPDIR", dir.path()}});
      if (predicted.empty()) {
        EXPECT_EQ(run.exit_status, 0) << run.output;
      } else {
        EXPECT_EQ(run.exit_status, 1) << run.output;
        EXPECT_NE(run.output.find(predicted + "\n"), std::string::npos) << run.output;
      }
    }
  }
}

// The files a conversion in the current folder wrote, by name.
std::map<std::string, std::vector<std::uint8_t>> outputs(const std::string& picture) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& e : fs::directory_iterator("."))
    if (e.is_regular_file() && e.path().filename() != picture)
      files[e.path().filename().string()] = read_file(e.path().string());
  return files;
}

TEST(CellGrid, CellAboveSevenIsTheCellOfSevenFromAHeaderAsFromAPureBitmap) {
  ScratchDir dir;
  ASSERT_TRUE(encode("pgmramp -lr 1200 40 > ramp.pgm"));
  const std::vector<std::uint8_t> pgm = read_file("ramp.pgm");
  ASSERT_GT(pgm.size(), 1200u * 40u);
  const std::vector<std::uint8_t> samples(pgm.end() - 1200 * 40, pgm.end());
  const std::string warning = "kalmosa: warning: -u9: the halftone cell is at most 7 pixels wide, 7 used\n";
  struct Conversion {
    std::vector<std::string> parameters;
    bool warned;
  };
  const Conversion conversions[] = {
      {{"-u7", "ramp.pgm"}, false},
      {{"-u9", "ramp.pgm"}, true},
      {{"-gy", "-l1200", "-u9", "ramp.raw"}, true},
  };
  std::map<std::string, std::vector<std::uint8_t>> seven;
  for (const Conversion& c : conversions) {
    SCOPED_TRACE(joined(c.parameters));
    ScratchDir folder;
    const std::string& picture = c.parameters.back();
    write_file(picture, picture == "ramp.pgm" ? pgm : samples);
    const RunResult run = run_in_process(c.parameters, {{"TMPDIR", folder.path()}});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(run.output.find(warning) != std::string::npos, c.warned) << run.output;
    const auto files = outputs(picture);
    EXPECT_TRUE(files.count("rampa.tfm") == 1 && files.count("ramp.tex") == 1);
    if (seven.empty())
      seven = files;
    else
      EXPECT_TRUE(files == seven) << "the fonts differ from those of -u7";
  }
}

}  // namespace
}  // namespace kalmosa::testing
