// Names TeX cannot use are refused on standard error before anything is written, with a
// name to give with -f; the last line says how to view the fonts; the macro file sets the
// PK resolution of the run.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fonts/bitmap_fixture.hpp"
#include "support/picture_fixtures.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;

// The refusal tests compare the whole of standard output with this text, so a refused run may
// print nothing there beyond the banner.
const std::string kBanner = "\nConverting Bitmap Files to TeX-Fonts\n";

// The built program with its standard error in err.txt; `output` has standard output only.
RunResult run_with_error_file(const std::vector<std::string>& parameters) {
  // After the script, sh takes the first argument, the binary, as $0 and the rest as "$@", so
  // names with spaces or bytes that are not UTF-8 reach the program without any quoting. With exec
  // the exit status is the program's own. err.txt lands in the current folder, so callers need a
  // scratch folder and must expect that file in its listing.
  std::vector<std::string> command{"sh", "-c", "exec \"$0\" \"$@\" 2>err.txt", KALMOSA_BINARY};
  command.insert(command.end(), parameters.begin(), parameters.end());
  return testing::run_command(command);
}

// The listing does not descend: a folder counts as one name and its contents stay unseen. The set
// makes the order of the directory iteration irrelevant.
std::set<std::string> files_here() {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
  return names;
}

TEST(TexNames, NamesTexCannotUseAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string picture;
    std::vector<std::string> options;
    std::string error;  // standard error
  };
  // Both texts stop right after "-f", so that each case can append the name offered, as in "-f" +
  // "mypic\n".
  const std::string letters_only = ", and TeX command names take letters A-Z, a-z only; name the picture with -f, such as -f";
  const std::string hint = "kalmosa: hint: TeX command names take letters A-Z, a-z only; name the picture with -f, such as -f";
  // The name offered is the refused one with only its letters left: my-pic gives mypic and a_b
  // gives ab. With no letter left, as in "__", it is "picture". X+Y is put in lower case first, so
  // both the message and the offer xy show small letters.
  const Case cases[] = {
      {"my-pic.gif", {}, "kalmosa: TeX cannot use \"my-pic\" as the name of the picture: it has \"-\"" + letters_only + "mypic\n"},
      {"a_b.gif", {}, "kalmosa: TeX cannot use \"a_b\" as the name of the picture: it has \"_\"" + letters_only + "ab\n"},
      {"my pic.gif", {}, "kalmosa: TeX cannot use \"my pic\" as the name of the picture: it has a space" + letters_only + "mypic\n"},
      {"caf\xC3\xA9.gif", {},
       "kalmosa: TeX cannot use \"caf\xC3\xA9\" as the name of the picture: it has \"\xC3\xA9\" (U+00E9)" + letters_only + "caf\n"},
      {"caf\xE9.gif", {},
       // A byte that is not UTF-8 is shown escaped, never sent to the terminal raw.
       "kalmosa: TeX cannot use \"caf\\xe9\" as the name of the picture: it has the byte 0xE9" + letters_only + "caf\n"},
      {"ball.gif", {"-fX+Y"}, "kalmosa: TeX cannot use \"x+y\" as the name of the picture: it has \"+\"" + letters_only + "xy\n"},
      {"ball.gif", {"-f__"}, "kalmosa: TeX cannot use \"__\" as the name of the picture: it has \"_\"" + letters_only + "picture\n"},
      // Digits keep their message, after the reader (none for a pure bitmap), and get the hint.
      {"pic9.raw", {"-l10"}, "no digits allowed in name of font\n" + hint + "pic\n"},
  };
  for (const Case& c : cases) {
    testing::ScratchDir dir;
    // The same GIF serves under each name, pic9.raw included, because the refusals expected here
    // depend on the name and not on the pixels.
    fs::copy_file(testing::source_path("examples/ball.gif"), c.picture);
    std::vector<std::string> parameters = c.options;
    parameters.push_back(c.picture);
    RunResult r = run_with_error_file(parameters);
    EXPECT_EQ(r.exit_status, 1) << c.picture;
    EXPECT_EQ(r.output, kBanner) << c.picture;
    // The whole text is compared, so a further line on standard error, such as a second hint,
    // fails the case too.
    EXPECT_EQ(testing::read_text("err.txt"), c.error) << c.picture;
    // Not even a reader's temporary file.
    EXPECT_EQ(files_here(), (std::set<std::string>{c.picture, "err.txt"})) << c.picture;
  }
}

TEST(TexNames, ANameRefusedOnceThePictureIsReadKeepsItsMessageOverTheSizeRefusal) {
  testing::ScratchDir dir;
  // Needs more than 26 fonts, which its header tells the reader.
  ASSERT_TRUE(testing::encode("pgmramp -lr 3000 1200 | pnmtopng > grey.png 2>/dev/null"));
  // The first case is the control: with a usable name the size refusal does appear. The other two
  // convert the same picture under a bad name, and there the message about the name has to come
  // first.
  const struct {
    std::vector<std::string> parameters;
    std::string error;  // the first line on standard error
  } cases[] = {
      {{"grey.png"}, "more than 26 fonts necessary, try a smaller bitmap\n"},
      {{"-fgrey9", "grey.png"}, "no digits allowed in name of font\n"},
      {{"-f.png", "grey.png"}, "kalmosa: no name left for the font, give one with -f\n"},
  };
  for (const auto& c : cases) {
    // The expectations below carry no message of their own, so this names the failing case.
    SCOPED_TRACE(c.parameters.front());
    RunResult r = run_with_error_file(c.parameters);
    EXPECT_EQ(r.exit_status, 1);
    // Only the beginning is compared, as more lines may follow the refusal. On a shorter or empty
    // text substr returns what there is, so the check fails instead of throwing.
    EXPECT_EQ(testing::read_text("err.txt").substr(0, c.error.size()), c.error);
  }
}

// The macro file joins the name to fixed parts, as in \pictbox and \setpict for pict, and to the
// letters of its fonts. So h collides as \hbox, length as \setlength, and alph with font letter a
// as \alpha.
TEST(TexNames, NamesWhoseCommandsTexHasAlreadyAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    std::string picture;
    std::vector<std::string> options;
    std::string command;  // the first command of the macro file that exists
    std::string instead;  // the name the hint offers
  };
  // The name offered keeps at most four letters of the refused one and adds "pic": length becomes
  // lengpic and h becomes hpic. The last rows take the name from the file, without folder and
  // extension, instead of from -f.
  const Case cases[] = {
      {"pic.raw", {"-fh"}, "hbox", "hpic"},          {"pic.raw", {"-fset"}, "setbox", "setpic"},
      {"pic.raw", {"-fv"}, "vbox", "vpic"},          {"pic.raw", {"-fbox"}, "setbox", "boxpic"},
      {"pic.raw", {"-fpar"}, "parbox", "parpic"},    {"pic.raw", {"-flength"}, "setlength", "lengpic"},
      {"pic.raw", {"-fcounter"}, "setcounter", "counpic"}, {"pic.raw", {"-fsho"}, "show", "shopic"},
      {"pic.raw", {"-fA"}, "aa", "apic"},            {"pic.raw", {"-fmake"}, "makebox", "makepic"},
      {"pic.raw", {"-fske"}, "skew", "skepic"},       {"pic.raw", {"-fminus"}, "setminus", "minupic"},
      {"pic.raw", {"-fAlph"}, "alpha", "alphpic"},   {"pic.raw", {"-fnew"}, "newbox", "newpic"},
      {"box.raw", {}, "setbox", "boxpic"},           {"h.raw", {}, "hbox", "hpic"},
      {"v.raw", {}, "vbox", "vpic"},                 {"pics/H.raw", {}, "hbox", "hpic"},
  };
  for (const Case& c : cases) {
    testing::ScratchDir dir;
    fs::create_directory("pics");
    // With -l10, ten bytes to a row, these 100 bytes are a picture of 80 x 10 pixels.
    testing::write_file(c.picture, std::vector<std::uint8_t>(100, 0));
    std::vector<std::string> parameters = c.options;
    parameters.push_back("-l10");
    parameters.push_back(c.picture);
    RunResult r = run_with_error_file(parameters);
    // Without a slash rfind returns npos, the largest value of the unsigned type, and adding 1
    // wraps it to 0. For pics/H.raw the result is 5.
    const std::size_t slash = c.picture.rfind('/') + 1;  // 0 without a folder
    // An option loses its two characters "-f". Otherwise the part between folder and dot is taken:
    // in pics/H.raw the dot is at 6, so one character from 5 on, "H".
    std::string lower = c.options.empty() ? c.picture.substr(slash, c.picture.find('.') - slash) : c.options[0].substr(2);
    // The message quotes the name in lower case. The cast to unsigned char is needed because
    // tolower is undefined for negative values other than EOF.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(r.exit_status, 1) << c.command;
    EXPECT_EQ(r.output, kBanner) << c.command;
    EXPECT_EQ(testing::read_text("err.txt"), "kalmosa: TeX cannot use \"" + lower +
                                                 "\" as the name of the picture: its macro file would define \\" +
                                                 c.command + ", which TeX or LaTeX has already; name the picture with "
                                                 "-f, such as -f" + c.instead + "\n")
        << c.command;
    // The folder pics is made for each case, so it is always listed. A picture inside it does not
    // show up, since files_here does not descend.
    std::set<std::string> expected{"pics", "err.txt"};
    if (c.picture.find('/') == std::string::npos) expected.insert(c.picture);
    EXPECT_EQ(files_here(), expected) << c.command;
  }
}

TEST(TexNames, OnlyTheLettersOfFontsInUseCount) {
  // \verb is LaTeX's: a picture named ver may have font A, not font B.
  testing::Bitmap two_fonts(1000, 460);
  two_fonts.fill(0, 0, 1000, 460);
  testing::ScratchDir dir;
  testing::write_file("wide.raw", two_fonts.raw());
  // 125 bytes to a row are the 1000 pixels of the bitmap's width.
  RunResult r = run_with_error_file({"-l125", "-fver", "wide.raw"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(testing::read_text("err.txt"),
            "kalmosa: TeX cannot use \"ver\" as the name of the picture: its macro file would define \\verb, which TeX "
            "or LaTeX has already; name the picture with -f, such as -fverpic\n");
  // Whether \verb is defined depends on how many fonts the picture needs, so that has to be
  // settled before the first output file is written.
  EXPECT_EQ(files_here(), (std::set<std::string>{"wide.raw", "err.txt"}));
  testing::write_file("narrow.raw", std::vector<std::uint8_t>(100, 0));
  EXPECT_EQ(testing::run_in_process({"-l10", "-fver", "narrow.raw"}).exit_status, 0);
  // The single font of this small picture has the letter a, and \vera does not collide with
  // anything.
  EXPECT_TRUE(testing::file_exists("vera.tfm"));
}

// The name that comes out is abcdefg, so the hyphen in eighth place is dropped before the name is
// checked. In my-pic the hyphen is third, stays in the name and is refused.
TEST(TexNames, OnlyTheCharactersKeptInTheNameCount) {
  testing::ScratchDir dir;
  fs::copy_file(testing::source_path("examples/ball.gif"), "abcdefg-h.gif");
  RunResult r = testing::run_in_process({"abcdefg-h.gif"});
  EXPECT_EQ(r.exit_status, 0) << r.output;
  EXPECT_TRUE(testing::file_exists("abcdefg.tex"));
}

// With --folder the macro file is in that folder, where TeX does not look by itself.
TEST(TexNames, LastLineNamesTheMacroFileInTheFolderOfFolder) {
  testing::ScratchDir dir;
  testing::Bitmap bitmap(16, 16);
  bitmap.fill(0, 0, 16, 16);
  testing::write_file("pic.raw", bitmap.raw());
  // The test does not make the folder pics beforehand, and the closing message has to give the
  // macro file's path with the folder in front.
  RunResult r = testing::run_in_process({"--folder=pics", "-l2", "-fpict", "pic.raw"});
  ASSERT_EQ(r.exit_status, 0) << r.output;
  EXPECT_TRUE(r.output.ends_with("so input pics/pict.tex before the first page and make every picture of the PDF at "
                                 "300 dpi\n"))
      << r.output;
}

TEST(TexNames, LastLineSaysHowToViewTheFonts) {
  struct Case {
    std::vector<std::string> options;
    // The resolution expected in the macro file. Where the two directions differ, as with -h300
    // -v600, it is the horizontal one.
    int pk_dpi;
    std::string last_line;
  };
  // 299.6 and 300.4 both round to 300, so they count as one resolution and get the usual advice,
  // while 300 x 600 gets the -X and -Y form for dvips.
  const Case cases[] = {
      {{}, 300,
       "kalmosa: the fonts are at 300 dpi: view the DVI file with dvips -D300, dvipdfmx -r 300 or dvipng -D 300 -Q 1\n"
       "kalmosa: pdfTeX, LuaTeX and XeTeX need no setting; a PDF holds PK fonts at one resolution, so input pict.tex "
       "before the first page and make every picture of the PDF at 300 dpi"},
      {{"-h600"}, 600,
       "kalmosa: the fonts are at 600 dpi: view the DVI file with dvips -D600, dvipdfmx -r 600 or dvipng -D 600 -Q 1\n"
       "kalmosa: pdfTeX, LuaTeX and XeTeX need no setting; a PDF holds PK fonts at one resolution, so input pict.tex "
       "before the first page and make every picture of the PDF at 600 dpi"},
      {{"-h300", "-v600"}, 300,
       "kalmosa: the fonts are at 300 x 600 dpi: print the DVI file with dvips -X300 -Y600; pdfTeX, LuaTeX, "
       "XeTeX, dvipdfmx and dvipng cannot show them true to size"},
      {{"-h299.6", "-v300.4"}, 300,
       "kalmosa: the fonts are at 300 dpi: view the DVI file with dvips -D300, dvipdfmx -r 300 or dvipng -D 300 -Q 1\n"
       "kalmosa: pdfTeX, LuaTeX and XeTeX need no setting; a PDF holds PK fonts at one resolution, so input pict.tex "
       "before the first page and make every picture of the PDF at 300 dpi"},
      {{"-py"}, 300,
       "kalmosa: the fonts are PXL files at 300 dpi, which dvips, dvipdfmx, dvipng, pdfTeX, LuaTeX and XeTeX do not read; "
       "leave out -p for them"},
  };
  for (const Case& c : cases) {
    testing::ScratchDir dir;
    testing::Bitmap bitmap(16, 16);
    bitmap.fill(0, 0, 16, 16);
    testing::write_file("pic.raw", bitmap.raw());
    std::vector<std::string> parameters = c.options;
    for (const char* p : {"-l2", "-fpict", "pic.raw"}) parameters.push_back(p);
    RunResult r = testing::run_in_process(parameters);
    ASSERT_EQ(r.exit_status, 0) << r.output;
    // The text of a case may span two lines. Including the end of the \setpict line in front of it
    // proves that nothing else is printed between them or after.
    EXPECT_TRUE(r.output.ends_with("and set the picture with \\setpict\n" + c.last_line + "\n")) << r.output;
    const std::string dpi = std::to_string(c.pk_dpi);
    const std::string text = testing::read_text("pict.tex");
    // pdfTeX has \pdfpkresolution and LuaTeX has \pdfvariable; an engine with neither sets
    // nothing, and XeTeX gets a special for its dvipdfmx driver instead. \global makes the setting
    // outlast a group in which the file is input. Being searched as one string, the block must
    // stand directly before \newbox\pictbox.
    EXPECT_NE(text.find("\\ifx\\pdfpkresolution\\undefined \\ifx\\pdfvariable\\undefined\\else "
                        "\\global\\pdfvariable pkresolution=" +
                        dpi + " \\fi\\else \\global\\pdfpkresolution=" + dpi + " \\fi\n"
                        "\\ifx\\XeTeXversion\\undefined\\else \\special{dvipdfmx:config r " + dpi + "}\\fi\n"
                        "\\newbox\\pictbox\n"),
              std::string::npos)
        << c.last_line;
  }
}

}  // namespace
}  // namespace kalmosa
