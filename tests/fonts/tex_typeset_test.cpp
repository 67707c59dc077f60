// The TFM files and the macro file as plain TeX reads them: the picture's box has the size
// of the ink box, also for tiny pictures and very unequal resolutions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "fonts/bitmap_fixture.hpp"
#include "support/picture_fixtures.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

using testing::Bitmap;

struct BoxSize {
  double width = -1, height = -1, depth = -1;
};

// Typesets \setpict with plain TeX and returns the size of the picture's box in points.
BoxSize typeset_pict(std::string& log) {
  testing::RunResult tex = testing::run_command(
      {"tex", "-interaction=nonstopmode",
       "\\nopagenumbers\\topskip=0pt \\input pict "
       "\\message{[[\\the\\wd\\pictbox,\\the\\ht\\pictbox,\\the\\dp\\pictbox]]}\\setpict\\bye"});
  log = tex.output;
  BoxSize size;
  std::size_t at = log.find("[[");
  if (tex.exit_status != 0 || at == std::string::npos) return size;
  std::sscanf(log.c_str() + at, "[[%lfpt,%lfpt,%lfpt]]", &size.width, &size.height, &size.depth);
  return size;
}

struct TypesetCase {
  const char* what;
  int width, height;  // the ink box, in pixels
  std::vector<std::string> options;
  double h_dpi, v_dpi;
};

TEST(TexTypesetting, PictureBoxHasTheSizeOfTheInkBox) {
  if (!testing::have_program("tex") || !testing::have_program("tftopl")) GTEST_SKIP() << "TeX is not installed";
  const TypesetCase cases[] = {
      {"two fonts of 7 x 5 cells", 1000, 700, {}, 300, 300},
      // A first cell below 1 pt would make TeX refuse the font.
      {"three pixels", 3, 3, {}, 300, 300},
      // A height of 20 design sizes would not fit a TFM fix_word.
      {"a narrow column at 2000 x 100 dpi", 8, 120, {"-h2000", "-v100"}, 2000, 100},
  };
  for (const TypesetCase& c : cases) {
    testing::ScratchDir dir;
    Bitmap bitmap(c.width, c.height);
    bitmap.set(0, 0);
    bitmap.set(c.width - 1, c.height - 1);
    testing::write_file("pic.raw", bitmap.raw());
    std::vector<std::string> parameters = c.options;
    for (const char* p : {"-fpict", "pic.raw"}) parameters.push_back(p);
    parameters.insert(parameters.begin(), "-l" + std::to_string(bitmap.row_bytes()));
    testing::RunResult run = testing::run_in_process(parameters);
    ASSERT_EQ(run.exit_status, 0) << c.what << "\n" << run.output;

    for (const char* tfm : {"picta.tfm", "pictb.tfm"}) {
      if (!testing::file_exists(tfm)) continue;
      testing::RunResult pl = testing::run_command({"tftopl", tfm});
      EXPECT_EQ(pl.exit_status, 0) << c.what;
      EXPECT_EQ(pl.output.find("WARNING"), std::string::npos) << c.what << "\n" << pl.output;
      EXPECT_EQ(pl.output.find("Bad TFM"), std::string::npos) << c.what << "\n" << pl.output;
    }

    std::string log;
    BoxSize box = typeset_pict(log);
    EXPECT_EQ(log.find("\n!"), std::string::npos) << c.what << "\n" << log;
    // Every character's width and height is rounded to a fix_word and to TeX's units.
    EXPECT_NEAR(box.width, c.width / c.h_dpi * 72.27, 0.001 * c.width / 8 + 0.0001) << c.what;
    EXPECT_NEAR(box.height, c.height / c.v_dpi * 72.27, 0.001 * c.height / 8 + 0.0001) << c.what;
    EXPECT_EQ(box.depth, 0.0) << c.what;
  }
}

// A box beyond TeX's largest dimension (16383.99998 pt, 5758 mm) could not be set: such a
// picture is refused before any file is written, with the way out; one just below is set.
TEST(TexTypesetting, PicturesBeyondTeXsLargestDimensionAreRefused) {
  if (!testing::have_program("tex")) GTEST_SKIP() << "TeX is not installed";
  testing::ScratchDir dir;
  ASSERT_TRUE(testing::encode("pbmmake -black 8 60000 > pict.pbm"));
  const struct {
    std::vector<std::string> options;
    double height_pt;  // 0: refused
  } cases[] = {
      {{"-v100"}, 0},                             // 15240 mm
      {{"-h100", "-v300"}, 60000 / 300.0 * 72.27},  // 5080 mm
      {{"-h300", "-v301"}, 60000 / 301.0 * 72.27},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.front());
    std::vector<std::string> parameters = c.options;
    parameters.push_back("pict.pbm");
    const testing::RunResult run = testing::run_kalmosa_binary(parameters, {{"TMPDIR", dir.path()}});
    if (c.height_pt == 0) {
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_NE(run.output.find("kalmosa: The picture would be 1 x 15240 mm, larger than TeX can set (5758 mm a side)\n"
                                "kalmosa: hint: give its size on paper with -m or -n, or a higher resolution with -h "
                                "or -v\n"),
                std::string::npos)
          << run.output;
      EXPECT_FALSE(testing::file_exists("pict.tex"));
      EXPECT_FALSE(testing::file_exists("picta.tfm"));
      continue;
    }
    ASSERT_EQ(run.exit_status, 0) << run.output;
    std::string log;
    const BoxSize box = typeset_pict(log);
    EXPECT_EQ(log.find("\n!"), std::string::npos) << log;
    EXPECT_NEAR(box.height, c.height_pt, 1.0) << log;
  }
}

}  // namespace
}  // namespace kalmosa
