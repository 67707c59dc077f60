// A macro file read after the first page of a PDF whose PK resolution is fixed at another
// one stops TeX with the program's message, naming the cause and the fix, in pdfTeX,
// LuaTeX and XeTeX with and without LaTeX, instead of the engine's fatal error; read before
// the first page, or at the resolution fixed, it is set as always.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fonts/bitmap_fixture.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

using testing::RunResult;

// TeX's lines unbroken, and no font made at another size.
const std::map<std::string, std::string> kTexEnvironment{{"MKTEXPK", "0"}, {"MKTEXTFM", "0"}, {"max_print_line", "100000"}};

const char kLateMessage[] =
    "! kalmosa: pict.tex is read after the first page, when this PDF has its PK fonts fixed at 600 dpi, but its fonts "
    "are at 300 dpi: input it before the first page (in LaTeX, in the preamble), or place the picture with the LaTeX "
    "package kalmosa.";

TEST(LateInput, AMacroFileReadAfterTheFirstPageStopsTexWithTheCause) {
  testing::ScratchDir dir;
  testing::Bitmap bitmap(200, 100);
  bitmap.fill(0, 0, 200, 100);
  testing::write_file("pict.raw", bitmap.raw());
  ASSERT_EQ(testing::run_in_process({"-l25", "pict.raw"}).exit_status, 0);  // 300 dpi
  testing::write_text("plain.tex", "page one\\vfill\\eject\\input pict \\setpict\\bye\n");
  testing::write_text("late.tex",
                      "\\documentclass{article}\n\\begin{document}\npage one\\newpage\n\\input pict\n\\setpict\n"
                      "\\end{document}\n");
  testing::write_text("early.tex",
                      "\\documentclass{article}\n\\input pict\n\\begin{document}\npage one\\newpage\n\\setpict\n"
                      "\\input pict\n\\setpict\n\\end{document}\n");
  std::string missing;
  for (const char* engine : {"pdftex", "luatex", "xetex", "pdflatex", "lualatex", "xelatex", "latex"}) {
    if (!testing::have_program(engine)) {
      missing += std::string(" ") + engine;
      continue;
    }
    const bool plain = std::string(engine).find("latex") == std::string::npos;
    const bool pdf = std::string(engine) != "latex";
    const RunResult late = testing::run_command({engine, "-interaction=nonstopmode", plain ? "plain" : "late"}, kTexEnvironment);
    if (pdf) {
      EXPECT_NE(late.exit_status, 0) << engine;
      EXPECT_NE(late.output.find(kLateMessage), std::string::npos) << engine << "\n" << late.output;
      for (const char* fatal : {"pdfTeX error", "Fatal error", "fatal:"})
        EXPECT_EQ(late.output.find(fatal), std::string::npos) << engine << "\n" << late.output;
    } else {
      // A DVI file takes fonts of any resolution.
      EXPECT_EQ(late.exit_status, 0) << engine << "\n" << late.output;
    }
    if (plain) continue;
    const RunResult early = testing::run_command({engine, "-interaction=nonstopmode", "early"}, kTexEnvironment);
    EXPECT_EQ(early.exit_status, 0) << engine << "\n" << early.output;
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing;
}

}  // namespace
}  // namespace kalmosa
