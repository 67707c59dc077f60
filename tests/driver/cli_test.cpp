// The built program end to end: its console output, word for word, and its exit status
// for the console fallback, the refusals and the file-error reports.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "driver/command_line.hpp"
#include "platform/console.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

// The program prints this before anything else, so the exact comparisons below put it first, and
// its length is used to cut it off a second run's output.
const std::string kBanner = "\nConverting Bitmap Files to TeX-Fonts\n";
// The cell size at the default 300 dpi. It scales with the resolution: at -h10 the height is 150 *
// 10 / 300 = 5, as one refusal case below expects.
const std::string kCellLines = "maximum width of characters is 144 pixel\nmaximum height of characters is 150 pixel\n";
// Ends right after "-f" so that a case can append the name it expects to be suggested: -fpic9
// gives "-fpic".
const std::string kDigitsHint =
    "kalmosa: hint: TeX command names take letters A-Z, a-z only; name the picture with -f, such as -f";

std::string usage_text() {
  std::string text;
  for (const std::string& line : usage_lines()) text += line + "\n";
  return text;
}

// With no parameters the program reads one line from standard input, the third argument here. An
// empty line ends it with status 0 and no complaint about a missing picture name.
TEST(Cli, NoParametersShowsUsageAndAnEmptyLineEnds) {
  ScratchDir dir;
  RunResult r = run_kalmosa_binary({}, {}, "\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.output, kBanner + usage_text());
  // The end of input counts as an empty line.
  EXPECT_EQ(run_kalmosa_binary({}, {}, "").exit_status, 0);
}

TEST(Cli, ConsoleLineIsTakenAsTheCommandLine) {
  ScratchDir dir;
  // 1000 bytes in rows of 300 leave a remainder of 100, so both runs stop at the same refusal and
  // their outputs can be compared in full.
  write_file("pic.raw", std::vector<std::uint8_t>(1000, 0xFF));
  RunResult typed = run_kalmosa_binary({}, {}, "-l300 pic.raw\n");
  RunResult given = run_kalmosa_binary({"-l300", "pic.raw"});
  // The typed run shows the usage between the banner and the rest, so the banner of the other run
  // is cut off before joining.
  EXPECT_EQ(typed.output, kBanner + usage_text() + given.output.substr(kBanner.size()));
  EXPECT_EQ(typed.exit_status, given.exit_status);
  // A line of more than 126 characters is not used.
  RunResult long_line = run_kalmosa_binary({}, {}, std::string(127, 'x') + "\n");
  EXPECT_EQ(long_line.output, kBanner + usage_text() + "give the name of your bitmap file next time\n");
  EXPECT_EQ(long_line.exit_status, 1);
}

TEST(Cli, HelpAndVersion) {
  RunResult help = run_kalmosa_binary({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  // Every option of the usage text, with its value, in the long help.
  for (const std::string& line : usage_lines()) {
    // Only lines that start with a dash describe an option. An empty line is passed over too,
    // since index 0 of an empty string reads as the null character.
    if (line[0] == '-') {
      // The dash and letter must open a line of the help, indented by two spaces; a mention inside
      // other text does not match.
      EXPECT_NE(help.output.find(std::string("\n  ") + line.substr(0, 2)), std::string::npos) << line;
    }
  }
  RunResult version = run_kalmosa_binary({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.output, std::string("kalmosa ") + KALMOSA_VERSION + "\n");
}

// The text after the banner is compared whole, so a case also fixes the order of its messages and
// the absence of others.
struct RefusalCase {
  std::vector<std::string> parameters;
  std::string after_banner;
  int exit_status;
};

TEST(Cli, RefusalsAndFileErrors) {
  // A picture whose extension no reader knows, given without a row length.
  const std::string width_hint = formats_hint_line();
  ScratchDir dir;
  write_file("pic.raw", std::vector<std::uint8_t>(1000, 0xFF));
  // Two full rows of 3001 bytes: the size divides evenly, which leaves the limit of 3000 as the
  // reason to refuse.
  write_file("wide.raw", std::vector<std::uint8_t>(3001 * 2, 0xFF));
  // A missing row length and -l0 get the hint about formats, a negative one does not. In the last
  // case the replaced resolutions are reported first, then the paper width, and the cell lines
  // show the 300 dpi size.
  const RefusalCase cases[] = {
      {{"-l80"}, "give the name of your bitmap file next time\n", 1},
      {{"-l100", "missing.raw"}, "File missing.raw not found, abort\nfile-error 2 : file not found!\n", 1},
      {{"-l100", "nodir/missing.raw"}, "File nodir/missing.raw not found, abort\nfile-error 2 : file not found!\n", 1},
      {{"-l100", "pic.raw/x"}, "File pic.raw/x not found, abort\nfile-error 3 : path not found!\n", 1},
      // Neither missing nor forbidden.
      {{"-l100", "."}, "kalmosa: . is a folder, not a picture\n", 1},
      {{"-l100", "-fpic9", "pic.raw"}, "no digits allowed in name of font\n" + kDigitsHint + "pic\n", 1},
      {{"pic.raw"}, kCellLines + "Width not correct!\n" + width_hint, 1},
      {{"-l0", "pic.raw"}, kCellLines + "Width not correct!\n" + width_hint, 1},
      {{"-l-5", "pic.raw"}, kCellLines + "Width not correct!\n", 1},
      {{"-l300", "pic.raw"}, kCellLines + "Remainder > 0 when dividing size of file by width!\n", 1},
      {{"-l3001", "wide.raw"}, kCellLines + "File not processable, width > 3000 bytes\n", 1},
      {{"-h10", "-l100", "pic.raw"},
       "maximum width of characters is 0 pixel\nmaximum height of characters is 5 pixel\n"
       "kalmosa: Resolution too small for a character cell, give at least -h16 and -v2\n",
       1},
      {{"-m250", "-h3000", "-v3000", "-l0", "pic.raw"},
       "kalmosa: warning: -h3000: a resolution must be above 0 and at most 2000 dpi, 300 used\n"
       "kalmosa: warning: -v3000: a resolution must be above 0 and at most 2000 dpi, 300 used\n"
       "Sorry, new width set to 200mm\n" + kCellLines + "Width not correct!\n" + width_hint, 1},
  };
  // The last parameter labels a failure, so each case needs at least one.
  for (const RefusalCase& c : cases) {
    RunResult r = run_kalmosa_binary(c.parameters);
    EXPECT_EQ(r.output, kBanner + c.after_banner) << c.parameters.back();
    EXPECT_EQ(r.exit_status, c.exit_status) << c.parameters.back();
  }
}

TEST(Cli, NamesReachTheTerminalEscaped) {
  ScratchDir dir;
  const std::string hostile = "\x1b]0;owned\a\x1b[2J";
  // Each control byte becomes a backslash, x and two hex digits; the printable rest of the
  // sequences stays as it is.
  const std::string shown = "\\x1b]0;owned\\x07\\x1b[2J";
  struct Case {
    std::vector<std::string> parameters;
    std::map<std::string, std::string> environment;
    std::string expected;  // a line of the output
  };
  write_file("pic.raw", std::vector<std::uint8_t>(1000, 0x0F));
  // The first 20 characters of the shown name end just after the second \x1b, and the "[2j" that
  // follows is in lower case, as the name made from the picture is. The other cases give -f or
  // fail elsewhere. Bytes that are not valid UTF-8 are escaped, as is the control character C2h
  // 9Bh, while the accented letter passes unchanged. That control character's literal is split so
  // that the digits 31 do not join the hex escape.
  const Case cases[] = {
      {{hostile + ".gif"}, {}, "kalmosa: TeX cannot use \"" + shown.substr(0, 20) + "[2j\""},
      {{"-fpic", hostile + ".gif"}, {}, "File " + shown + ".gif not found, abort\n"},
      {{"-fpic", "bad\xff\xc3(.gif"}, {}, "File bad\\xff\\xc3(.gif not found, abort\n"},
      {{"-fpic", "\xc2\x9b" "31m.gif"}, {}, "File \\xc2\\x9b31m.gif not found, abort\n"},  // C1 CSI
      {{"-fcafe", "caf\xc3\xa9.gif"}, {}, "File caf\xc3\xa9.gif not found, abort\n"},
      {{"-q" + hostile, "-fpic", "x.gif"}, {}, "-q" + shown},
      {{"-l100", "pic.raw"}, {{"TEXFONTS", "/missing" + hostile}}, "cannot write in /missing" + shown + " ("},
  };
  for (const Case& c : cases) {
    RunResult r = run_kalmosa_binary(c.parameters, c.environment);
    SCOPED_TRACE(shown_name(c.expected));
    EXPECT_NE(r.output.find(c.expected), std::string::npos) << r.output;
    // Where char is signed, the bytes of the accented letter would be negative and fail the
    // comparison without the cast.
    for (char byte : r.output) EXPECT_TRUE(byte == '\n' || static_cast<unsigned char>(byte) >= 0x20) << r.output;
  }
}

TEST(Cli, ReadOnlyPictureIsConverted) {
  ScratchDir dir;
  write_file("pic.raw", std::vector<std::uint8_t>(1000, 0xFF));
  ASSERT_EQ(::chmod("pic.raw", 0444), 0);
  RunResult r = run_kalmosa_binary({"-l300", "pic.raw"});
  // Opened for reading only, the picture gets as far as its geometry.
  EXPECT_EQ(r.output, kBanner + kCellLines + "Remainder > 0 when dividing size of file by width!\n");
}

}  // namespace
}  // namespace kalmosa::testing
