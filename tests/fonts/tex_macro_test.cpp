// The TeX macro file: its text for a two-font picture, font changes inside a row of cells,
// the decimal design sizes, and the folder from TEXINPUTS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fonts/font_work.hpp"
#include "run/stops.hpp"
#include "fonts/bitmap_fixture.hpp"
#include "fonts/fonts.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

using testing::Bitmap;
using testing::TestConversion;

// A picture whose ink box is exactly `width` x `height` pixels: two black corner pixels.
void write_corners(const std::string& path, int width, int height) {
  // Pixel coordinates start at 0, so the opposite corner of a 1000 x 700 picture is (999, 699).
  // With both corners black the ink reaches each edge, nothing is trimmed, and the offsets of the
  // ink within the frame come out as zero.
  Bitmap bitmap(width, height);
  bitmap.set(0, 0);
  bitmap.set(width - 1, height - 1);
  testing::write_file(path, bitmap.raw());
}

// Runs the whole program on a picture and compares the complete macro file, so a change to any
// character the writer puts out must be made here too. The messages are checked more loosely, by
// order and by how the output ends.
TEST(TexMacroFile, TwoFontPictureOf7By5Cells) {
  testing::ScratchDir dir;
  write_corners("pic.raw", 1000, 700);
  // -l gives the row length in bytes: 125 x 8 = 1000 pixels. There is no -h, so the expected text
  // rests on 300 dpi. The name after -f, not that of pic.raw, becomes the stem of the file, the
  // fonts and the macros.
  testing::RunResult result = testing::run_in_process({"-l125", "-fpict", "pic.raw"});
  ASSERT_EQ(result.exit_status, 0) << result.output;
  // The frame is in sp, rounded to the nearest: 1000 / 300 x 72.27 x 65536 = 15787622.4 gives
  // 15787622, and 700 pixels give 11051335.68, so 11051336. The font size is 150 pixels at 300
  // dpi, half an inch or 36.135pt. Of the 35 cells, 21 go to picta, which is three full rows, and
  // 14 to pictb, whose codes start again at the exclamation mark. The first row appears twice:
  // once in the box that is measured for \pictw, then in the picture itself.
  EXPECT_EQ(testing::read_text("pict.tex"),
            // The record: the name asked for, the frame (1000 x 700 pixels at 300 dpi, in sp)
            // and where the ink sits in it; the package may stop reading after it.
            "\\expandafter\\gdef\\csname kalmosa asked pict\\endcsname{70696374}\n"
            "\\expandafter\\gdef\\csname kalmosa frame pict\\endcsname{{15787622}{11051336}{0}{0}}\n"
            "\\csname kalmosa peek\\endcsname\n"
            // No command of the file may exist yet, unless an earlier reading of it made it.
            "\\expandafter\\ifx\\csname kalmosa picture pict\\endcsname\\relax\\begingroup"
            "\\def\\next#1{\\ifx#1\\undefined\\else\\ifx#1\\relax\\else\\errmessage{kalmosa: \\string#1 is defined "
            "already, and pict.tex would redefine it; convert the picture again with -f<another name>}"
            "\\aftergroup\\endinput\\fi\\fi}\\next\\setpict\\next\\pictbox\\next\\pictw\\next\\picta\\next\\pictb"
            "\\endgroup\\fi\n"
            "\\expandafter\\gdef\\csname kalmosa picture pict\\endcsname{}\n"
            // After the first page a PDF's resolution is fixed; another one stops TeX.
            "\\begingroup\\let\\next\\endgroup\\edef\\next{\\ifx\\XeTeXversion\\undefined\\else1\\fi"
            "\\ifx\\pdfoutput\\undefined\\else\\ifnum\\pdfoutput>0 1\\fi\\fi"
            "\\ifx\\outputmode\\undefined\\else\\ifnum\\outputmode>0 1\\fi\\fi}"
            "\\if x\\next x\\let\\next\\endgroup\\else\\def\\next{0}"
            "\\ifx\\ReadonlyShipoutCounter\\undefined\\ifx\\directlua\\undefined"
            "\\ifnum\\count0=1 \\else\\ifx\\pdfobj\\undefined\\def\\next{1}\\else\\pdfobj reserveobjnum "
            "\\ifnum\\pdflastobj>1 \\def\\next{1}\\fi\\fi\\fi"
            "\\else\\ifnum\\directlua{tex.sprint(status.total_pages)}>0 \\def\\next{1}\\fi\\fi"
            "\\else\\ifnum\\ReadonlyShipoutCounter>0 \\def\\next{1}\\fi\\fi\n"
            "\\if1\\next\\expandafter\\xdef\\csname kalmosa fixed resolution\\endcsname{\\expandafter\\ifx"
            "\\csname kalmosa pk resolution\\endcsname\\relax\\ifx\\pdfpkresolution\\undefined"
            "\\ifx\\pdfvariable\\undefined600\\else\\the\\pdfvariable pkresolution\\fi\\else\\the\\pdfpkresolution"
            "\\fi\\else\\csname kalmosa pk resolution\\endcsname\\fi}\\expandafter\\ifnum"
            "\\csname kalmosa fixed resolution\\endcsname=300 \\let\\next\\endgroup\\else\\def\\next{\\endgroup"
            "\\errmessage{kalmosa: pict.tex is read after the first page, when this PDF has its PK fonts fixed at "
            "\\csname kalmosa fixed resolution\\endcsname\\space dpi, but its fonts are at 300 dpi: input it before "
            "the first page (in LaTeX, in the preamble), or place the picture with the LaTeX package kalmosa}"
            "\\def\\setpict{}\\endinput}\\fi\\else\\let\\next\\endgroup\\fi\\fi\\next\n"
            // The first picture's resolution is that of the PDF; another one stops TeX.
            "\\expandafter\\ifx\\csname kalmosa pk resolution\\endcsname\\relax"
            "\\expandafter\\gdef\\csname kalmosa pk resolution\\endcsname{300}\\fi\n"
            "\\begingroup\\let\\next\\endgroup\\expandafter\\ifnum\\csname kalmosa pk resolution\\endcsname=300 \\else"
            "\\edef\\next{\\ifx\\XeTeXversion\\undefined\\else1\\fi\\ifx\\pdfoutput\\undefined\\else\\ifnum\\pdfoutput>0 1\\fi\\fi"
            "\\ifx\\outputmode\\undefined\\else\\ifnum\\outputmode>0 1\\fi\\fi}"
            "\\if x\\next x\\let\\next\\endgroup\\else\\def\\next{\\endgroup\\errmessage{kalmosa: pict.tex has its fonts at "
            "300 dpi, but this PDF has its PK fonts at \\csname kalmosa pk resolution\\endcsname\\space dpi, and a PDF "
            "holds one resolution only: convert the picture again with -h\\csname kalmosa pk resolution\\endcsname}"
            "\\def\\setpict{}\\endinput}\\fi\\fi\\next\n"
            "\\ifx\\pdfpkresolution\\undefined \\ifx\\pdfvariable\\undefined\\else "
            "\\global\\pdfvariable pkresolution=300 \\fi\\else \\global\\pdfpkresolution=300 \\fi\n"
            "\\ifx\\XeTeXversion\\undefined\\else \\special{dvipdfmx:config r 300}\\fi\n"
            "\\newbox\\pictbox\n"
            "\\newdimen\\pictw\n"
            "\\font\\picta=picta at 36.135truept\n"
            "\\font\\pictb=pictb at 36.135truept\n"
            "\\setbox\\pictbox=\\vbox{\\hbox{%\n"
            "\\picta !()+,-.}}\n"
            "\\pictw=\\wd\\pictbox\n"
            "\\setbox\\pictbox=\\hbox{\\vbox{\\hsize=\\pictw\n"
            "\\parskip=0pt\\offinterlineskip\\parindent0pt\n"
            "\\hbox{\\picta !()+,-.}\n"
            "\\hbox{\\picta /012345}\n"
            "\\hbox{\\picta 6789:;<}\n"
            "\\hbox{\\pictb !()+,-.}\n"
            "\\hbox{\\pictb /012345}}}\n"
            "\\ifx\\parbox\\undefined\n"
            "    \\def\\setpict{\\copy\\pictbox}\n"
            "\\else\n"
            "    \\def\\setpict{\\parbox{\\wd\\pictbox}{\\copy\\pictbox}}\n"
            "\\fi\n"
            // The ink box in its whole frame, bottom on the baseline.
            "\\expandafter\\def\\csname kalmosa framed pict\\endcsname{\\vbox to11051336truesp{\\kern0truesp"
            "\\hbox to15787622truesp{\\kern0truesp\\copy\\pictbox\\hss}\\vss}}\n");

  // The driver's messages around the font writers, in their order.
  const char* lines[] = {
      "generating tfmfile picta.tfm\n",
      "generating tfmfile pictb.tfm\n",
      "TeX Font Metric files written, generating fonts at 300 dpi\n",
      "input pict.tex into your document and set the picture with \\setpict\n",
      ("kalmosa: the fonts are at 300 dpi: view the DVI file with dvips -D300, dvipdfmx -r 300 or dvipng -D 300 -Q 1\n"
       "kalmosa: pdfTeX, LuaTeX and XeTeX need no setting; a PDF holds PK fonts at one resolution, so input pict.tex "
       "before the first page and make every picture of the PDF at 300 dpi\n"),
  };
  // Each search starts where the previous message was found, which enforces the order but lets
  // other output stand between the messages. A missing message leaves the position alone, so the
  // ones after it are still looked for.
  std::size_t at = 0;
  for (const char* line : lines) {
    std::size_t found = result.output.find(line, at);
    EXPECT_NE(found, std::string::npos) << line;
    if (found != std::string::npos) at = found;
  }
  // Stricter than the loop: the last two entries must follow each other directly and nothing may
  // be printed after them.
  EXPECT_TRUE(result.output.ends_with(std::string(lines[3]) + lines[4]));
}

// There are 160 cells in reading order and 76 codes to a font, so both changes of font fall within
// a row: 76 + 4 cells in the first, 72 + 8 in the second.
TEST(TexMacroFile, FontChangesInsideARowOfCells) {
  testing::ScratchDir dir;
  write_corners("pic.raw", 8 * 80, 16);  // 80 x 2 cells of 8 x 8, 76 to a font
  // 80 bytes make a row of 640 pixels. At 16 dpi a cell of 8 pixels is half an inch, which is why
  // the font size below is again 36.135pt.
  testing::RunResult result = testing::run_in_process({"-l80", "-h16", "-fpict", "pic.raw"});
  ASSERT_EQ(result.exit_status, 0) << result.output;
  const std::string all(kCharacterCodes);
  const std::string text = testing::read_text("pict.tex");
  const std::string first_row = "\\picta " + all + "\\pictb !()+";
  // The box measured for the picture's width must hold the change of font too, or \pictw would be
  // the width of a part of the row.
  EXPECT_NE(text.find("{%\n" + first_row + "}}\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\\hbox{" + first_row + "}\n"), std::string::npos) << text;
  // The second row selects \pictb again although the first row ended in it, because a font chosen
  // inside an \hbox is forgotten at its closing brace. It goes on with the fifth code, hence
  // substr(4). The three braces close the row, the \vbox and the outer \hbox.
  EXPECT_NE(text.find("\\hbox{\\pictb " + all.substr(4) + "\\pictc !()+,-./}}}\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\\font\\pictc=pictc at 36.135truept\n"), std::string::npos) << text;
}

// The values count units of 1/2^20, so 1 << 20 is 1.0. The text has up to six decimals, rounded:
// one unit is 0.00000095 and prints as 0.000001. Trailing zeros go, but one digit stays after the
// point, and the sign is kept even when the whole part is 0, as in -0.5.
TEST(TexMacroFile, FixWordsInDecimal) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {36374682, "34.6896"}, {37890294, "36.135"}, {1 << 20, "1.0"},   {0, "0.0"},
      {1, "0.000001"},       {-(1 << 20), "-1.0"}, {-(1 << 19), "-0.5"}, {(1 << 20) * 15 + 1, "15.000001"},
  };
  for (auto [value, text] : cases) {
    std::string out;
    write_fix_decimal(out, value);
    EXPECT_EQ(out, text) << value;
  }
}

// Only what stands before the first colon or semicolon counts. A slash is added when the entry
// does not end in a slash or backslash, and a list that begins with a separator means the current
// folder, not its second entry.
TEST(TexMacroFile, FolderFromTheFirstEntryOfTexinputs) {
  struct Case {
    const char* texinputs;  // nullptr: not set
    const char* path;
  };
  const Case cases[] = {
      {nullptr, "pict.tex"},       {"in", "in/pict.tex"},      {"in/", "in/pict.tex"},
      {"in:more", "in/pict.tex"},  {"in;more", "in/pict.tex"}, {":in", "pict.tex"},
      {"in\\", "in\\pict.tex"},
  };
  for (const Case& c : cases) {
    testing::ScratchDir dir;
    std::filesystem::create_directory("in");
    std::map<std::string, std::string> env;
    // For nullptr the key is left out of the map, which tests an unset variable and not one set to
    // nothing.
    if (c.texinputs != nullptr) env["TEXINPUTS"] = c.texinputs;
    TestConversion stage(300, env);
    // The writer is called directly, with no picture read, so the grid has to be filled in by
    // hand. The checks below look at the path only, not at the text.
    stage.fw.grid = CharacterGrid{0, 144, 150, 0, 1, 1, 1, 21, 1};
    write_tex_macro_file(stage.run, stage.fw);
    // Outside a whole run the test has to commit the outputs itself, before it looks for the file.
    stage.run.outputs.commit();
    EXPECT_TRUE(testing::file_exists(c.path)) << c.path;
    // The writer is silent on success; the hint to input pict.tex is printed elsewhere in a whole
    // run.
    EXPECT_TRUE(stage.console.captured().empty());
  }
}

// Unlike the PK and PXL files, which fall back to the current folder when their path is not found,
// the macro file ends the run. Neither listed folder is made here, and the message must name the
// first.
TEST(TexMacroFile, MissingFolderIsNotRetried) {
  testing::ScratchDir dir;
  TestConversion stage(300, {{"TEXINPUTS", "missing:in"}});
  stage.fw.grid = CharacterGrid{0, 144, 150, 0, 1, 1, 1, 21, 1};
  try {
    write_tex_macro_file(stage.run, stage.fw);
    // Reached only if the writer returns normally; without this line the checks in the handler
    // would be skipped unnoticed.
    ADD_FAILURE() << "no stop";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_status, 1);
    EXPECT_EQ(stage.console.captured(),
              "missing/pict.tex error occured when allocating TeXfile missing/pict.tex\n"
              "file-error 3 : path not found!\n");
  }
  // Checked after the stop, to show that no copy was put in the current folder instead.
  EXPECT_FALSE(testing::file_exists("pict.tex"));
}

}  // namespace
}  // namespace kalmosa
