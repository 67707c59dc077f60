// The program as a Unix tool: which stream each line goes to, the warnings and hints on
// standard error, --help, the manual page and the installed files, and a preview display
// that never answers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "driver/command_line.hpp"
#include "screen/screen_device.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process and compares its standard output, standard error and
// exit status with expected text. Tests that convert or install first make a ScratchDir, then
// write pictures under relative names and pass the same names to the program through run() or
// run_command_streams(). Standard error is mostly compared whole, so an extra, missing or
// reordered warning fails a test. Successful conversions are checked by the start and end of
// standard output, the end through ends_with_final(). DeadDisplay stands in for an X server in the
// preview test and must live as long as that run.
const std::string kBanner = "\nConverting Bitmap Files to TeX-Fonts\n";
// The cell size at 300 dpi, the resolution in force when -h is absent or its value is rejected;
// another resolution gives other numbers.
const std::string kCellLines = "maximum width of characters is 144 pixel\nmaximum height of characters is 150 pixel\n";
// Both names come from the picture: pic.raw gives pic.tex and \setpic, so a picture of another
// name needs its own final line.
const std::string kFinal = "input pic.tex into your document and set the picture with \\setpic\n";

// After "Width not correct!" for a picture whose extension no reader knows.
const std::string kWidthHint = formats_hint_line();

// Standard output ends with the last line of a conversion and the lines after it that
// say how to view the fonts.
bool ends_with_final(const std::string& out, const std::string& final_line) {
  // The last occurrence counts, so everything after it must be viewing advice.
  const std::size_t at = out.rfind(final_line);
  if (at == std::string::npos) return false;
  const std::string rest = out.substr(at + final_line.size());
  // At least one line must follow the final one. The closing newline also keeps the loop below
  // finite: without it find() would give npos, and npos + 1 starts again at 0.
  if (rest.empty() || rest.back() != '\n') return false;
  // Steps from line start to line start and stops when the position after the last newline equals
  // the size. The 9 is the length of the prefix compared.
  for (std::size_t line = 0; line < rest.size(); line = rest.find('\n', line) + 1)
    if (rest.compare(line, 9, "kalmosa: ") != 0) return false;
  return true;
}

// Puts the program's own path before the parameters; `env` holds variables for this run.
StreamResult run(const std::vector<std::string>& parameters, const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> command{KALMOSA_BINARY};
  command.insert(command.end(), parameters.begin(), parameters.end());
  return run_command_streams(command, env);
}

// 100 bytes a row, 10 rows, with black stripes.
std::vector<std::uint8_t> striped_bitmap() {
  std::vector<std::uint8_t> bytes(1000, 0xFF);
  // Every seventh byte is eight black pixels. As 100 is not a multiple of 7 the stripes shift from
  // row to row: row 0 has ink at byte 0, row 1 first at byte 5 (index 105).
  for (std::size_t i = 0; i < bytes.size(); i += 7) bytes[i] = 0x00;
  return bytes;
}

// One command line with its exact standard error. `out` is compared only when `converts` is false,
// so converting cases leave it empty.
struct StreamCase {
  std::vector<std::string> parameters;
  std::string err;
  bool converts;  // else: standard output is the banner and `out`
  std::string out = "";
};

TEST(UnixTool, DiagnosticsOnStandardErrorProgressOnStandardOutput) {
  ScratchDir dir;
  write_file("pic.raw", striped_bitmap());
  // The bytes are no GIF data, so the hint expected for this file can rest only on its name.
  write_file("pic.Gif", striped_bitmap());
  write_file("bad.pcx", std::vector<std::uint8_t>(200, 0));
  // One value throughout, 0x80, which the -gy case below expects to see reported as 128.
  write_file("flat.raw", std::vector<std::uint8_t>(1000, 0x80));
  const std::string w = "kalmosa: warning: ";
  // A bad option alone never stops a run here: with -l100 the conversion goes on after the
  // warning. In the "-l 40" case the width becomes 0 and pic.raw replaces 40 as the picture name,
  // without the second warning that other.raw gets.
  const StreamCase cases[] = {
      {{"-l100", "pic.raw"}, "", true},
      {{"-j5", "-l100", "pic.raw"},
       w + "-j5: unknown option -j, ignored; try 'kalmosa --help' for more information\n",
       true},
      {{"-q", "--quiet", "-l100", "pic.raw"},
       w + "-q: unknown option -q, ignored; try 'kalmosa --help' for more information\n" + w +
           "--quiet: unknown option, ignored (the long options are --help, --version, --folder, --fit-width, --width, --height, --texmf, --remove-local and --keep-orientation)\n",
       true},
      {{"--resolution=600", "-l100", "pic.raw"},
       w + "--resolution=600: unknown option, ignored (the long options are --help, --version, --folder, --fit-width, --width, --height, --texmf, --remove-local and --keep-orientation)\n",
       true},
      {{"-hfoo", "-l100", "pic.raw"}, w + "-hfoo: foo is not a number, read as 0, 300 used\n", true},
      {{"-h5000", "-l100", "pic.raw"},
       w + "-h5000: a resolution must be above 0 and at most 2000 dpi, 300 used\n",
       true},
      {{"-h0", "-l100", "pic.raw"}, w + "-h0: a resolution must be above 0 and at most 2000 dpi, 300 used\n", true},
      {{"-ix", "-l100", "pic.raw"}, w + "-ix: the value must be y or n, read as n\n", true},
      {{"other.raw", "-l100", "pic.raw"},
       w + "picture name other.raw ignored, the last one given (pic.raw) is used\n",
       true},
      {{"-l", "40", "pic.raw"},
       w + "-l 40: the value must follow the letter, as in -l40; -l is read as 0 and 40 as a picture name\n"
           "Width not correct!\n" + kWidthHint,
       false,
       kCellLines},
      {{"pic.Gif"},
       "Width not correct!\nkalmosa: hint: pic.Gif looks like a GIF picture; name it pic.gif\n",
       false,
       kCellLines},
      {{"-h"},
       w + "-h: no value, read as 0, 300 used; try 'kalmosa --help' for more information\n"
           "give the name of your bitmap file next time\n",
       false},
      {{"-?"},
       w + "-?: unknown option -?, ignored; try 'kalmosa --help' for more information\ngive the name of your bitmap "
           "file next time\n",
       false},
      {{"-l100", "missing.raw"}, "File missing.raw not found, abort\nfile-error 2 : file not found!\n", false},
      {{"-m250", "-l0", "pic.raw"}, "Sorry, new width set to 200mm\nWidth not correct!\n" + kWidthHint, false, kCellLines},
      // The lines a stage writes before its refusal go with it.
      {{"bad.pcx"}, "What a bad joke!\nThis is NOT a PCX file!\n", false, "Analysing PCX file bad.pcx\n"},
      {{"-gy", "-l100", "flat.raw"},
       "Only one color (value 128) used by bitmap!\nIt makes no sence to generate a picture!\n", false,
       kCellLines + "Halftone picture required\nAnalysing and optimizing the picture\n"},
  };
  for (const StreamCase& c : cases) {
    StreamResult r = run(c.parameters);
    const std::string what = ::testing::PrintToString(c.parameters);
    EXPECT_EQ(r.err, c.err) << what;
    if (c.converts) {
      EXPECT_EQ(r.exit_status, 0) << what;
      EXPECT_EQ(r.out.substr(0, kBanner.size() + kCellLines.size()), kBanner + kCellLines) << what;
      // Holds for every converting case, because -hfoo, -h5000 and -h0 all fall back to 300.
      EXPECT_NE(r.out.find("generating fonts at 300 dpi\n"), std::string::npos) << what;
      EXPECT_TRUE(ends_with_final(r.out, kFinal)) << what;
    } else {
      EXPECT_EQ(r.exit_status, 1) << what;
      // Compared whole, so a refused run may not print any further progress line.
      EXPECT_EQ(r.out, kBanner + c.out) << what;
    }
  }
}

// With -l100 the unknown extension does not matter and the run succeeds; pic.Gif without -l is
// refused in the table above.
TEST(UnixTool, OldExtensionInAnotherCaseConvertsAsPureBitmapWithAWarning) {
  ScratchDir dir;
  write_file("logo.Gif", striped_bitmap());
  StreamResult r = run({"-l100", "logo.Gif"});
  // The hint after the line it explains.
  EXPECT_EQ(r.err,
            "kalmosa: warning: logo.Gif is converted as a pure bitmap of 100 bytes per row, not as a GIF picture\n"
            "kalmosa: hint: logo.Gif looks like a GIF picture; name it logo.gif\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(ends_with_final(r.out, "input logo.tex into your document and set the picture with \\setlogo\n"));
}

TEST(UnixTool, FontsThatFallBackToTheCurrentFolderAreNamedOnce) {
  ScratchDir dir;
  write_file("pic.raw", striped_bitmap());
  fs::create_directory("locked");
  // Read and search rights without write: the folder is found, but no file can be created in it.
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  const bool root = ::geteuid() == 0;  // root writes anywhere: only the missing folders count
  StreamResult r = run({"-l100", "pic.raw"}, {{"TEXFONTS", "nofonts"}, {"DIRPXL", "nopk/"}, {"TEXINPUTS", "locked"}});
  // The order is part of the check: TEXFONTS, then TEXINPUTS, then DIRPXL.
  std::string expected =
      "kalmosa: warning: cannot write in nofonts (TEXFONTS: path not found), the files go to the current folder\n";
  if (!root)
    expected +=
        "kalmosa: warning: cannot write in locked (TEXINPUTS: file access denied), the files go to the current "
        "folder\n";
  // The resolution is appended to DIRPXL, so "nopk/" is reported as nopk/300/.
  expected +=
      "kalmosa: warning: cannot write in nopk/300/ (DIRPXL: path not found), the files go to the current folder\n";
  EXPECT_EQ(r.err, expected);
  EXPECT_EQ(r.exit_status, 0);
  // In the current folder the PK file carries the resolution in its extension, pica.300pk. Root
  // can write in the locked folder, so there the macro file stays in it.
  EXPECT_TRUE(file_exists("pica.tfm") && file_exists(root ? "locked/pic.tex" : "pic.tex") && file_exists("pica.300pk"));
}

TEST(UnixTool, LongHelpAndThePointersToIt) {
  StreamResult help = run({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* part : {"Usage: kalmosa [OPTION]... PICTURE\n", ".gif", ".png", "pure bitmap", "TEXFONTS",
                           "TEXINPUTS", "DIRPXL", "KALMOSA_PREVIEW", "Exit status:", "man kalmosa"})
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  // Without parameters the usage text itself, as before.
  StreamResult bare = run_command_streams({KALMOSA_BINARY}, {}, "\n");
  std::string usage;
  for (const std::string& line : usage_lines()) usage += line + "\n";
  EXPECT_EQ(bare.out, kBanner + usage);
}

TEST(UnixTool, VersionAndManualPageAgree) {
  StreamResult version = run({"--version"});
  EXPECT_EQ(version.out, std::string("kalmosa ") + KALMOSA_VERSION + "\n");
  // The source page must keep the placeholder; the copy in the build folder must have the
  // program's version in its place.
  EXPECT_NE(read_text(source_path("doc/kalmosa.1")).find("\"kalmosa @PROJECT_VERSION@\""), std::string::npos);
  EXPECT_NE(
      read_text(std::string(KALMOSA_BUILD_DIR) + "/kalmosa.1").find(std::string("\"kalmosa ") + KALMOSA_VERSION + "\""),
      std::string::npos);
}

TEST(UnixTool, InstallsProgramManualPageAndReadme) {
  if (!have_program("cmake")) GTEST_SKIP() << "needs cmake";
  ScratchDir dir;
  const std::string prefix = dir.path() + "/prefix";
  StreamResult install = run_command_streams({"cmake", "--install", KALMOSA_BUILD_DIR, "--prefix", prefix});
  // The later checks read the installed files, so a failed install ends the test here.
  ASSERT_EQ(install.exit_status, 0) << install.err;
  EXPECT_EQ(run_command_streams({prefix + "/bin/kalmosa", "--version"}).out,
            std::string("kalmosa ") + KALMOSA_VERSION + "\n");
  EXPECT_EQ(read_text(prefix + "/share/doc/kalmosa/README.md"), read_text(source_path("README.md")));
  const std::string page = prefix + "/share/man/man1/kalmosa.1";
  ASSERT_TRUE(file_exists(page));
  if (have_program("groff")) {
    // -ww turns on all groff warnings and -z drops the formatted page, so an empty standard error
    // means the page formats without complaint.
    StreamResult check = run_command_streams({"groff", "-ww", "-z", "-man", page});
    EXPECT_EQ(check.exit_status, 0);
    EXPECT_EQ(check.err, "");
  }
  if (have_program("man")) {
    // cat as pager lets the page be captured without waiting for a key, and the fixed width keeps
    // the layout independent of the terminal.
    StreamResult shown =
        run_command_streams({"man", "-l", page}, {{"MANWIDTH", "80"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}});
    EXPECT_EQ(shown.exit_status, 0) << shown.err;
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS",
                                "EXAMPLES", "BUGS AND LIMITS"})
      EXPECT_NE(shown.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    EXPECT_NE(shown.out.find(std::string("kalmosa ") + KALMOSA_VERSION), std::string::npos);
  }
}

// SDL is opened when a window is about to open, a decoder's libraries when the first
// picture of its format is read.
TEST(UnixTool, ProgramDoesNotLoadSdlOrADecoderUntilItNeedsThem) {
  if (!have_program("ldd")) GTEST_SKIP() << "needs ldd";
  // ldd lists what the loader brings in at start, including indirect dependencies, but not
  // libraries opened later at run time.
  StreamResult libraries = run_command_streams({"ldd", KALMOSA_BINARY});
  // The dot in "libz." keeps libzstd from matching.
  for (const char* library : {"SDL", "libtiff", "libpng", "libz.", "libjpeg"})
    EXPECT_EQ(libraries.out.find(library), std::string::npos) << library << " in\n" << libraries.out;
}

// A display socket that takes connections into its backlog and never answers.
class DeadDisplay {
 public:
  DeadDisplay() {
    fs::create_directories("/tmp/.X11-unix");
    // The process number spreads the starting points over 600 to 799, so tests running at once
    // seldom try the same display: process 1234 starts at 634.
    for (int n = 600 + ::getpid() % 200; n < 1000 && fd_ < 0; ++n) {
      path_ = "/tmp/.X11-unix/X" + std::to_string(n);
      // bind() fails on a path that exists, and the socket may belong to a running display.
      if (fs::exists(path_)) continue;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // copy() adds no terminator; the zeroed address and the limit one below its size leave one.
      path_.copy(address.sun_path, sizeof address.sun_path - 1);
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      // Nothing ever calls accept(). The kernel completes connections into the backlog, so a
      // client connects and then waits for a reply.
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0) {
        fd_ = fd;
        name_ = ":";
        name_ += std::to_string(n);
      } else {
        ::close(fd);
      }
    }
  }
  // Closing a socket does not remove its file, hence the unlink. With no socket of its own, path_
  // may name another display's file, which the test on fd_ leaves alone.
  ~DeadDisplay() {
    if (fd_ >= 0) {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
  }
  // Empty when no display number could be taken; check it before use.
  const std::string& name() const { return name_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::string name_;
};

TEST(UnixTool, PreviewOnADisplayThatNeverAnswersEndsInTime) {
  if (!have_window_support() || !have_program("setsid")) GTEST_SKIP() << "needs SDL2 and setsid";
  ScratchDir dir;
  DeadDisplay display;
  ASSERT_FALSE(display.name().empty());
  std::vector<std::uint8_t> grey(100 * 40);
  // A ramp across each row, twice the column number: 0 to 198, with 60 in column 30. Several grey
  // values are needed, as -gy refuses a picture of one value.
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i % 100 * 2);
  write_file("pic.raw", grey);
  // Without a controlling terminal, the preview has nowhere else to go.
  const auto start = std::chrono::steady_clock::now();
  StreamResult r =
      run_command_streams({"setsid", KALMOSA_BINARY, "-ay", "-gy", "-l100", "pic.raw"},
                          {{"DISPLAY", display.name()}, {"KALMOSA_PREVIEW", ""}, {"WAYLAND_DISPLAY", ""}}, "", 30);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(r.timed_out);
  // A preview that cannot open costs only a warning; the fonts are still made and the run
  // succeeds.
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "kalmosa: warning: no preview window (display " + display.name() +
                       " does not answer within 3 s), no preview\n");
  EXPECT_TRUE(ends_with_final(r.out, kFinal));
  // Well above the 3 s wait named in the warning, which leaves time for the conversion itself.
  EXPECT_LT(seconds, 20.0);
}

}  // namespace
}  // namespace kalmosa::testing
