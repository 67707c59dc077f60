// The TFM files and the macro file as plain TeX reads them: the picture's box has the size
// of the ink box, also for tiny pictures and very unequal resolutions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "fonts/bitmap_fixture.hpp"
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

}  // namespace
}  // namespace kalmosa
