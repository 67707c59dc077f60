// A character cell whose design size would reach 2048 pt: a cell 983 pixels high at 27 dpi
// is 2631 pt. The design size is held below the TFM limit, so tftopl reads the font and
// TeX loads it from the macro file (and no real is narrowed out of range on the way).
#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

TEST(DesignSize, CellsBeyond2048PointsGiveFontsTexLoads) {
  for (const char* tool : {"tex", "tftopl"})
    if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed";
  ScratchDir dir;
  // Two bytes per row: 983 rows of ink between a white first and last row.
  std::vector<std::uint8_t> raw = {0xFF, 0xFF};
  for (int y = 0; y < 983; ++y) raw.insert(raw.end(), {0x80, 0x01});
  raw.insert(raw.end(), {0xFF, 0xFF});
  write_file("pic.raw", raw);
  RunResult run = run_in_process({"-h27", "-v1966", "-l2", "-fpic", "pic.raw"});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  RunResult pl = run_command({"tftopl", "pica.tfm"});
  EXPECT_EQ(pl.exit_status, 0) << pl.output;
  EXPECT_NE(pl.output.find("(DESIGNSIZE R 2047.0)"), std::string::npos) << pl.output;
  EXPECT_EQ(pl.output.find("Bad TFM"), std::string::npos) << pl.output;
  EXPECT_EQ(pl.output.find("WARNING"), std::string::npos) << pl.output;
  RunResult tex = run_command({"tex", "-interaction=nonstopmode", "\\nopagenumbers \\input pic \\setpic\\bye"});
  EXPECT_EQ(tex.exit_status, 0) << tex.output;
  EXPECT_EQ(tex.output.find("Improper"), std::string::npos) << tex.output;
}

}  // namespace
}  // namespace kalmosa::testing
