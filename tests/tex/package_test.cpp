// The LaTeX package in real documents, run by pdfLaTeX, LuaLaTeX and XeLaTeX and by LaTeX
// with dvips, dvipdfmx and dvipng: a PNG, a JPEG, an RGBA logo with a transparent border
// and a PBM drawing asked for at 50 mm are boxes of 50 mm whose pictures, rendered at the
// fonts' resolution, span their whole frame where they should; a second run converts
// nothing and a newer picture is converted again. Without shell escape the pictures wait
// in a script and their places are framed boxes of the right size; in restricted shell
// escape rkalmosa does the work; hostile file names run nothing but the program; pictures
// in a folder and documents built into another folder work, and so does a beamer column.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/pbm_page.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

namespace fs = std::filesystem;
using testing::Page;
using testing::RunResult;

constexpr double kDpi = 600;
constexpr double kMm = kDpi / 25.4;  // pixels of a millimetre at the document's resolution
constexpr double kPtPerMm = 72.27 / 25.4;

// The package from the source tree, the program from the build, no font made by mktexpk at
// another size, and TeX's log lines unbroken.
std::map<std::string, std::string> latex_environment() {
  const char* path = std::getenv("PATH");
  return {{"TEXINPUTS", testing::source_path("tex") + ":"},
          {"PATH", std::string(KALMOSA_BUILD_DIR) + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
          {"MKTEXPK", "0"},
          {"MKTEXTFM", "0"},
          {"max_print_line", "100000"}};
}

bool have_all(const std::vector<std::string>& tools, std::string& missing) {
  for (const std::string& tool : tools)
    if (!testing::have_program(tool)) missing += " " + tool;
  return missing.empty();
}

RunResult run(const std::vector<std::string>& command, std::map<std::string, std::string> extra = {}) {
  std::map<std::string, std::string> env = latex_environment();
  for (auto& [name, value] : extra) env[name] = value;
  return testing::run_command(command, env);
}

void write_pnm(const std::string& path, const std::string& magic, int width, int height,
               const std::function<std::string(int, int)>& pixel) {
  std::ofstream out(path, std::ios::binary);
  out << magic << "\n" << width << " " << height << "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out << pixel(x, y);
}

// The pictures, 250 x 100 pixels (the drawing 500 x 200), made by netpbm's encoders: two
// photographs with a dark border of 3 pixels, so that their ink spans their frame; a logo
// whose outer 25 pixels are transparent; a drawing with 50 white pixels around its lines.
void write_pictures() {
  auto grey = [](int x, int y) {
    const bool border = x < 3 || y < 3 || x >= 247 || y >= 97;
    return border ? 0 : 60 + (x + 2 * y) % 150;
  };
  write_pnm("photo.pgm", "P5", 250, 100, [&](int x, int y) { return std::string(1, static_cast<char>(grey(x, y))); });
  write_pnm("photo.ppm", "P6", 250, 100, [&](int x, int y) {
    const char g = static_cast<char>(grey(x, y));
    return std::string{g, static_cast<char>(grey(x, y) / 2), g};
  });
  write_pnm("alpha.pgm", "P5", 250, 100, [](int x, int y) {
    const bool inside = x >= 25 && x < 225 && y >= 25 && y < 75;
    return std::string(1, static_cast<char>(inside ? 255 : 0));
  });
  for (const char* command : {"pnmtopng photo.pgm > photo.png", "cjpeg -quality 90 photo.ppm > photo.jpg",
                              "pnmtopng -alpha=alpha.pgm photo.ppm > logo.png"})
    ASSERT_EQ(testing::run_command({"sh", "-c", command}).exit_status, 0) << command;
  std::ofstream pbm("drawing.pbm", std::ios::binary);
  pbm << "P4\n500 200\n";
  for (int y = 0; y < 200; ++y)
    for (int byte = 0; byte < 63; ++byte) {
      int bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = byte * 8 + bit;
        const bool inside = x >= 50 && x < 450 && y >= 50 && y < 150;
        const bool line = inside && (x < 54 || x >= 446 || y < 54 || y >= 146 || std::abs((x - 50) / 4 - (y - 50)) < 2);
        if (line) bits |= 0x80 >> bit;
      }
      pbm.put(static_cast<char>(bits));
    }
}

// One picture to a page, between two rules 1 mm from its box, and the box in the log.
const char kDocument[] =
    "\\documentclass{article}\n"
    "\\usepackage[paperwidth=80mm,paperheight=60mm,margin=5mm]{geometry}\n"
    "\\usepackage{kalmosa}\n"
    "\\pagestyle{empty}\n"
    "\\newsavebox\\measured\n"
    "\\newcommand\\measure[3]{\\noindent\\rule{1pt}{30mm}\\hspace{1mm}%\n"
    "  \\sbox\\measured{\\kalmosapicture[#2]{#3}}%\n"
    "  \\typeout{BOX #1 \\the\\wd\\measured\\space\\the\\ht\\measured\\space\\the\\dp\\measured}%\n"
    "  \\usebox\\measured\\hspace{1mm}\\rule{1pt}{30mm}\\par}\n"
    "\\begin{document}\n"
    "\\begin{figure}[h]\\measure{png}{width=50mm}{photo.png}\\caption{A photograph}\\end{figure}\n"
    "\\clearpage\\measure{jpg}{width=50mm}{photo.jpg}\n"
    // First used on page 3, as is the drawing on page 4.
    "\\clearpage\\measure{logo}{width=50mm}{logo.png}\n"
    "\\clearpage\\measure{pbm}{width=50mm}{drawing.pbm}\n"
    "\\clearpage\\measure{twice}{width=50mm}{photo.png}\n"
    "\\end{document}\n";

// What each page must show, in pixels at 600 dpi from the left of the box: where the ink
// begins and how wide it is. A photograph of 250 samples asked for at 50 mm is 591
// samples, 590 once halftoned (an odd last sample is dropped), 1180 pixels in a box of
// 1181.1; its border puts ink at both edges of its frame, which the box centres. The logo
// has 25 of its 250 pixels transparent at each side, 118 pixels of the frame, less what
// scaling mixes of the opaque samples into the transparent ones (up to three samples, six
// pixels a side); the drawing, 1181 pixels across, 50 of 500 white, its lines a little
// thinner where scaling merges pixels.
struct Expected {
  const char* id;
  double ink_left;
  double ink_width;
  double tolerance;  // pixels, of the left and of each side
};
const Expected kPages[] = {{"png", 0.5, 1180, 2},
                           {"jpg", 0.5, 1180, 2},
                           {"logo", 118.5, 944, 7},
                           {"pbm", 118, 945, 4},
                           {"twice", 0.5, 1180, 2}};

// The boxes the document wrote to its log: id, width, height and depth in points.
struct Box {
  double wd = 0, ht = 0, dp = 0;
};
std::map<std::string, Box> boxes_in(const std::string& log) {
  std::map<std::string, Box> boxes;
  const std::regex line("BOX (\\w+) ([0-9.]+)pt ([0-9.]+)pt ([0-9.]+)pt");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
    boxes[(*it)[1]] = {std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])};
  return boxes;
}

// The runs of the program through shell escape that TeX logged.
int conversions_in(const std::string& log) {
  int count = 0;
  for (std::size_t at = 0; (at = log.find("runsystem(", at)) != std::string::npos; ++at) ++count;
  return count;
}

// On a page with two rules and a picture between them: the distance of the rules and the
// picture's ink, from the left of the box the rules stand 1 mm from.
struct Measured {
  double rules_apart = 0;  // from the right edge of the left rule to the left of the right one
  double ink_left = -1;
  double ink_width = 0;
};
Measured measure(const Page& page) {
  Measured m;
  // A rule column is black for most of 30 mm; the pictures are 20 mm high.
  std::vector<int> rule_columns;
  for (int x = 0; x < page.width; ++x) {
    int black = 0;
    for (int y = 0; y < page.height; ++y) black += page.at(x, y);
    if (black > 0.9 * 30 * kMm) rule_columns.push_back(x);
  }
  if (rule_columns.size() < 2) return m;
  int left_rule_end = rule_columns.front();
  while (std::find(rule_columns.begin(), rule_columns.end(), left_rule_end + 1) != rule_columns.end()) ++left_rule_end;
  int right_rule_start = rule_columns.back();
  while (std::find(rule_columns.begin(), rule_columns.end(), right_rule_start - 1) != rule_columns.end())
    --right_rule_start;
  m.rules_apart = right_rule_start - left_rule_end - 1;
  // The ink between the rules and beside them, not a caption below.
  int top = page.height, bottom = -1;
  for (int y = 0; y < page.height; ++y)
    if (page.at(left_rule_end, y)) {
      top = std::min(top, y);
      bottom = y;
    }
  int left = page.width, right = -1;
  for (int x = left_rule_end + 1; x < right_rule_start; ++x)
    for (int y = top; y <= bottom; ++y)
      if (page.at(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        break;
      }
  if (right < 0) return m;
  m.ink_left = left - (left_rule_end + 1) - kMm;
  m.ink_width = right + 1 - left;
  return m;
}

// Nothing that TeX, the package or a driver says when something went wrong.
void expect_clean(const RunResult& r, const std::string& what) {
  EXPECT_EQ(r.exit_status, 0) << what << "\n" << r.output;
  for (const char* complaint : {"not found", "kalmosa Warning", "rror", "fatal"})
    EXPECT_EQ(r.output.find(complaint), std::string::npos) << what << " says \"" << complaint << "\":\n" << r.output;
  // TeX's errors; the program's progress lines name the characters, "!" first.
  EXPECT_FALSE(std::regex_search(r.output, std::regex("\n! [A-Za-z]"))) << what << ":\n" << r.output;
}

std::map<std::string, fs::file_time_type> macro_file_times() {
  std::map<std::string, fs::file_time_type> times;
  for (const auto& entry : fs::directory_iterator("kalmosa")) times[entry.path().string()] = entry.last_write_time();
  return times;
}

// The macro file made from `picture`.
std::string macro_file_of(const std::string& picture) {
  for (const auto& entry : fs::directory_iterator("kalmosa"))
    if (testing::read_text(entry.path().string()).find("made this file from " + picture + ":") != std::string::npos)
      return entry.path().string();
  return "";
}

struct Engine {
  const char* name;
  std::vector<std::string> tools;
  std::vector<std::string> tex;                   // the TeX run, in the document's folder
  std::vector<std::vector<std::string>> render;  // what makes page-1.pbm, page-2.pbm, ...
};

// The engine by its name in the test's messages.
void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

std::vector<std::string> to_pbm_pages(int pages) {
  std::string script;
  for (int i = 1; i <= pages; ++i)
    script += "convert page-" + std::to_string(i) + ".png -threshold 50% page-" + std::to_string(i) + ".pbm && ";
  return {"sh", "-c", script + "true"};
}

const std::vector<std::string> kPdfPages = {"pdftoppm", "-r", "600", "-mono", "doc.pdf", "page"};
const std::vector<std::string> kPdflatex = {"pdflatex", "-shell-escape", "-interaction=nonstopmode", "doc"};

// doc.tex: an article with the package, `body` its text.
void write_document(const std::string& body) {
  testing::write_text("doc.tex", "\\documentclass{article}\n\\usepackage{kalmosa}\n\\begin{document}\n" + body +
                                     "\\end{document}\n");
}

// The drivers at their own resolution, which is the package's: dvips and dvipdfmx take
// 600 dpi without being told; dvipng asks for -D times -Q.
const Engine kEngines[] = {
    {"pdflatex", {"pdflatex", "pdftoppm"}, {"pdflatex", "-shell-escape", "-interaction=nonstopmode", "doc"}, {kPdfPages}},
    {"lualatex", {"lualatex", "pdftoppm"}, {"lualatex", "-shell-escape", "-interaction=nonstopmode", "doc"}, {kPdfPages}},
    {"xelatex", {"xelatex", "pdftoppm"}, {"xelatex", "-shell-escape", "-interaction=nonstopmode", "doc"}, {kPdfPages}},
    {"dvips",
     {"latex", "dvips", "gs"},
     {"latex", "-shell-escape", "-interaction=nonstopmode", "doc"},
     {{"dvips", "-o", "doc.ps", "doc.dvi"},
      {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pbmraw", "-r600", "-sOutputFile=page-%d.pbm", "doc.ps"}}},
    {"dvipdfmx",
     {"latex", "dvipdfmx", "pdftoppm"},
     {"latex", "-shell-escape", "-interaction=nonstopmode", "doc"},
     {{"dvipdfmx", "-o", "doc.pdf", "doc.dvi"}, kPdfPages}},
    {"dvipng",
     {"latex", "dvipng", "convert"},
     {"latex", "-shell-escape", "-interaction=nonstopmode", "doc"},
     {{"dvipng", "-D", "600", "-Q", "1", "-o", "page-%d.png", "doc.dvi"}, to_pbm_pages(5)}},
};

// Every page: the box of 50 mm between its rules and the ink where the frame puts it.
void expect_pages(const std::string& what) {
  for (std::size_t i = 0; i < std::size(kPages); ++i) {
    const Page page = testing::read_pbm("page-" + std::to_string(i + 1) + ".pbm");
    ASSERT_GT(page.width, 0) << what << ": no page " << i + 1;
    const Measured m = measure(page);
    const std::string where = what + ", page " + std::to_string(i + 1) + " (" + kPages[i].id + ")";
    EXPECT_NEAR(m.rules_apart, 52 * kMm, 2) << where;
    EXPECT_NEAR(m.ink_left, kPages[i].ink_left, kPages[i].tolerance) << where;
    EXPECT_NEAR(m.ink_width, kPages[i].ink_width, 2 * kPages[i].tolerance) << where;
  }
}

// The boxes: 50 mm wide, as high as the frame says (20 mm), on the baseline.
void expect_boxes(const std::string& log, const std::string& what) {
  const std::map<std::string, Box> boxes = boxes_in(log);
  for (const Expected& e : kPages) {
    ASSERT_EQ(boxes.count(e.id), 1u) << what << ": no box " << e.id << "\n" << log;
    const Box& b = boxes.at(e.id);
    EXPECT_NEAR(b.wd, 50 * kPtPerMm, 0.01) << what << " " << e.id;
    // Scaling up writes a row or two more than the height asked for.
    EXPECT_NEAR(b.ht, 20 * kPtPerMm, 0.5) << what << " " << e.id;
    EXPECT_EQ(b.dp, 0) << what << " " << e.id;
  }
}

class PackageEngine : public ::testing::TestWithParam<Engine> {};

TEST_P(PackageEngine, PicturesAreTheSizeAskedForAndConvertedOnlyWhenTheyChange) {
  const Engine& e = GetParam();
  std::string missing;
  if (!have_all(e.tools, missing)) GTEST_SKIP() << "not installed:" << missing;
  testing::ScratchDir dir;
  write_pictures();
  testing::write_text("doc.tex", kDocument);

  const RunResult first = run(e.tex);
  expect_clean(first, std::string(e.name) + ", first run");
  const std::string log = testing::read_text("doc.log");
  EXPECT_EQ(conversions_in(log), 4) << log;  // the photograph set twice is converted once
  expect_boxes(log, e.name);
  for (const std::vector<std::string>& command : e.render) expect_clean(run(command), std::string(e.name) + ": " + command[0]);
  expect_pages(e.name);

  // The second run finds every picture made and converts nothing.
  const auto made = macro_file_times();
  EXPECT_EQ(made.size(), 4u);
  expect_clean(run(e.tex), std::string(e.name) + ", second run");
  EXPECT_EQ(conversions_in(testing::read_text("doc.log")), 0) << testing::read_text("doc.log");
  EXPECT_EQ(macro_file_times(), made);

  // A picture newer than its macro file is converted again, and only that one.
  const std::string jpeg_macro = macro_file_of("photo.jpg");
  ASSERT_FALSE(jpeg_macro.empty());
  const auto now = fs::file_time_type::clock::now();
  for (const auto& [path, time] : made) fs::last_write_time(path, now - std::chrono::hours(2));
  for (const char* picture : {"photo.png", "photo.jpg", "logo.png", "drawing.pbm"})
    fs::last_write_time(picture, now - std::chrono::hours(3));
  fs::last_write_time("photo.jpg", now - std::chrono::hours(1));
  expect_clean(run(e.tex), std::string(e.name) + ", after touching photo.jpg");
  const std::string third = testing::read_text("doc.log");
  EXPECT_EQ(conversions_in(third), 1) << third;
  EXPECT_NE(third.find("photo.jpg')"), std::string::npos) << third;
  EXPECT_GT(fs::last_write_time(jpeg_macro), now - std::chrono::minutes(10));
}

INSTANTIATE_TEST_SUITE_P(EveryEngineAndDriver, PackageEngine, ::testing::ValuesIn(kEngines),
                         [](const ::testing::TestParamInfo<Engine>& info) { return std::string(info.param.name); });

TEST(Package, WithoutShellEscapeAScriptConvertsThePicturesAndTheirPlacesAreFramedBoxesUntilThen) {
  std::string missing;
  if (!have_all({"pdflatex", "pdftoppm"}, missing)) GTEST_SKIP() << "not installed:" << missing;
  testing::ScratchDir dir;
  write_pictures();
  testing::write_text("doc.tex", kDocument);
  const std::vector<std::string> tex = {"pdflatex", "-no-shell-escape", "-interaction=nonstopmode", "doc"};

  const RunResult first = run(tex);
  EXPECT_EQ(first.exit_status, 0) << first.output;
  EXPECT_NE(first.output.find("Package kalmosa Warning: 4 pictures not converted yet (shell escape is off): run sh "
                              "doc-kalmosa.sh in the document's folder, then LaTeX again."),
            std::string::npos)
      << first.output;
  EXPECT_FALSE(fs::exists("kalmosa"));
  // Until then each place is a frame of 50 mm by 4 to 3.
  for (const auto& [id, box] : boxes_in(testing::read_text("doc.log"))) {
    EXPECT_NEAR(box.wd, 50 * kPtPerMm, 0.01) << id;
    EXPECT_NEAR(box.ht, 37.5 * kPtPerMm, 0.01) << id;
  }
  ASSERT_EQ(run(kPdfPages).exit_status, 0);
  const Measured frame = measure(testing::read_pbm("page-2.pbm"));
  EXPECT_NEAR(frame.rules_apart, 52 * kMm, 2);
  EXPECT_NEAR(frame.ink_left, 0, 1);
  EXPECT_NEAR(frame.ink_width, 50 * kMm, 2);

  // One line a picture, the one set twice once.
  const std::string script = testing::read_text("doc-kalmosa.sh");
  for (const char* picture : {"'photo.png'", "'photo.jpg'", "'logo.png'", "'drawing.pbm'"}) {
    const std::size_t at = script.find(std::string(picture) + " || status=1");
    EXPECT_NE(at, std::string::npos) << picture << "\n" << script;
    EXPECT_EQ(script.find(std::string(picture) + " || status=1", at + 1), std::string::npos) << script;
  }
  const RunResult converted = run({"sh", "doc-kalmosa.sh"});
  EXPECT_EQ(converted.exit_status, 0) << converted.output;

  // The next run has every picture.
  expect_clean(run(tex), "after the script");
  const std::string log = testing::read_text("doc.log");
  expect_boxes(log, "after the script");
  EXPECT_EQ(log.find("not converted yet"), std::string::npos) << log;
  ASSERT_EQ(run(kPdfPages).exit_status, 0);
  expect_pages("after the script");
}

// Sizes that are no whole number of millimetres, as LaTeX documents give them: the
// picture's frame is as wide as its box, to a pixel or so, not a fraction of a millimetre
// off; the same for a height. One copy of the photograph for each, to find its macro file.
TEST(Package, APictureIsAsWideAsItsBoxToTheFraction) {
  std::string missing;
  if (!have_all({"pdflatex"}, missing)) GTEST_SKIP() << "not installed:" << missing;
  testing::ScratchDir dir;
  write_pictures();
  const std::vector<std::pair<std::string, std::string>> sizes = {
      {"inch", "width=1in"}, {"cm", "width=4.27cm"}, {"line", "width=.3\\linewidth"}, {"high", "height=0.7in"}};
  std::string body;
  for (const auto& [id, size] : sizes) {
    fs::copy_file("photo.png", id + ".png");
    body += "\\setbox0\\hbox{\\kalmosapicture[" + size + "]{" + id + ".png}}\\typeout{BOX " + id +
            " \\the\\wd0 \\space\\the\\ht0 \\space\\the\\dp0}\\box0\n";
  }
  write_document(body);
  expect_clean(run(kPdflatex), "pdflatex");
  const std::map<std::string, Box> boxes = boxes_in(testing::read_text("doc.log"));
  const double pixel = 72.27 / kDpi;
  const std::regex frame("kalmosa frame \\w+\\\\endcsname\\{\\{(\\d+)\\}\\{(\\d+)\\}");
  for (const auto& [id, size] : sizes) {
    ASSERT_EQ(boxes.count(id), 1u) << id;
    std::smatch found;
    const std::string macro = testing::read_text(macro_file_of(id + ".png"));
    ASSERT_TRUE(std::regex_search(macro, found, frame)) << id;
    EXPECT_NEAR(std::stod(found[1]) / 65536, boxes.at(id).wd, 1.5 * pixel) << size;
    EXPECT_NEAR(std::stod(found[2]) / 65536, boxes.at(id).ht, 2.5 * pixel) << size;
  }
  EXPECT_NEAR(boxes.at("inch").wd, 72.27, 0.01);
  EXPECT_NEAR(boxes.at("high").ht, 0.7 * 72.27, 0.01);
}

// A macro file whose fonts are gone (a PK folder or a TFM file removed, a document copied
// without them) is converted again instead of stopping the engine.
TEST(Package, APictureWhoseFontsAreGoneIsConvertedAgain) {
  std::string missing;
  if (!have_all({"pdflatex"}, missing)) GTEST_SKIP() << "not installed:" << missing;
  testing::ScratchDir dir;
  write_pictures();
  write_document("\\kalmosapicture[width=20mm]{photo.png}\n");
  const std::vector<std::string>& tex = kPdflatex;
  expect_clean(run(tex), "first run");
  const std::string name = fs::path(macro_file_of("photo.png")).stem().string();
  ASSERT_FALSE(name.empty());
  for (const std::string& gone : {std::string("dpi600"), name + "a.tfm"}) {
    fs::remove_all(gone);
    expect_clean(run(tex), "without " + gone);
    EXPECT_EQ(conversions_in(testing::read_text("doc.log")), 1) << gone;
    EXPECT_TRUE(fs::exists(name + "a.tfm") && fs::exists("dpi600/" + name + "a.pk")) << gone;
  }
}

// A texmf.cnf of the test's own that lets restricted shell escape run rkalmosa too, the way
// the README shows; kpathsea reads it first and the system's after it.
std::map<std::string, std::string> restricted_shell_escape_allowing_rkalmosa(const std::string& folder) {
  const RunResult allowed = testing::run_command({"kpsewhich", "-var-value", "shell_escape_commands"});
  fs::create_directory(folder);
  testing::write_text(folder + "/texmf.cnf",
                      "shell_escape_commands = " + allowed.output.substr(0, allowed.output.find('\n')) + ",rkalmosa\n");
  return {{"TEXMFCNF", folder + ":"}};
}

TEST(Package, RestrictedShellEscapeRunsRkalmosaWhenTexmfCnfAllowsIt) {
  std::string missing;
  if (!have_all({"pdflatex", "pdftoppm", "kpsewhich"}, missing)) GTEST_SKIP() << "not installed:" << missing;
  testing::ScratchDir dir;
  write_pictures();
  testing::write_text("doc.tex", kDocument);
  const auto cnf = restricted_shell_escape_allowing_rkalmosa(dir.path() + "/cnf");
  // pdflatex's shell escape is restricted unless told otherwise.
  expect_clean(run({"pdflatex", "-interaction=nonstopmode", "doc"}, cnf), "restricted");
  const std::string log = testing::read_text("doc.log");
  EXPECT_NE(log.find("runsystem(rkalmosa \"-h600\""), std::string::npos) << log;
  EXPECT_NE(log.find("executed safely (allowed)"), std::string::npos) << log;
  expect_boxes(log, "restricted");
  ASSERT_EQ(run(kPdfPages).exit_status, 0);
  expect_pages("restricted");
}

// Pictures whose names are shell syntax: only the program runs, with each name as one
// argument. Restricted shell escape passes no ' at all: that picture waits for the script.
TEST(Package, HostileFileNamesRunNothingButTheProgram) {
  std::string missing;
  if (!have_all({"pdflatex", "lualatex", "kpsewhich", "pnmtopng"}, missing)) GTEST_SKIP() << "not installed:" << missing;
  const std::vector<std::string> names = {"a b;touch x.png", "$(touch y).png", "`touch z`.png", "it's.png"};
  std::string document = "\\documentclass{article}\n\\usepackage{kalmosa}\n\\begin{document}\n";
  for (const std::string& name : names) document += "\\kalmosapicture[width=20mm]{" + name + "}\n";
  document += "\\end{document}\n";
  for (const char* engine : {"pdflatex", "lualatex"})
    for (const bool restricted : {false, true}) {
      const std::string what = std::string(engine) + (restricted ? ", restricted" : ", shell escape");
      testing::ScratchDir dir;
      write_pictures();
      for (const std::string& name : names) fs::copy_file("photo.png", name);
      testing::write_text("hostile.tex", document);
      std::map<std::string, std::string> cnf;
      std::vector<std::string> command = {engine, "-interaction=nonstopmode", "hostile"};
      if (restricted)
        cnf = restricted_shell_escape_allowing_rkalmosa(dir.path() + "/cnf");
      else
        command.insert(command.begin() + 1, "-shell-escape");
      const RunResult r = run(command, cnf);
      EXPECT_EQ(r.exit_status, 0) << what << "\n" << r.output;
      for (const char* made : {"x.png", "y", "z"}) EXPECT_FALSE(fs::exists(made)) << what << ": " << made;
      const std::size_t converted = std::distance(fs::directory_iterator("kalmosa"), fs::directory_iterator());
      EXPECT_EQ(converted, restricted ? 3u : 4u) << what << "\n" << r.output;
      if (restricted) {
        EXPECT_NE(r.output.find("it's.png: restricted shell escape cannot pass a name or an option with ' or \" in it"),
                  std::string::npos)
            << what << "\n" << r.output;
        EXPECT_NE(testing::read_text("hostile-kalmosa.sh").find("'it'\\''s.png' || status=1"), std::string::npos);
      }
    }
}

// A picture in a folder of the document's, and the document built into another folder as
// latexmk and editors do: TeX and the drivers, run from the document's folder, find the
// fonts; without shell escape the script is where TeX writes, and says where to run it.
TEST(Package, PicturesInAFolderAndDocumentsBuiltIntoAnother) {
  std::string missing;
  if (!have_all({"pdflatex", "latex", "dvips", "gs", "pdftoppm"}, missing)) GTEST_SKIP() << "not installed:" << missing;
  testing::ScratchDir dir;
  write_pictures();
  fs::create_directory("figures");
  fs::rename("logo.png", "figures/logo.png");
  testing::write_text("doc.tex", std::string(kDocument).replace(std::string(kDocument).find("{logo.png}"), 10,
                                                                "{figures/logo.png}"));
  fs::create_directory("build");
  expect_clean(run({"pdflatex", "-shell-escape", "-output-directory=build", "-interaction=nonstopmode", "doc"}),
               "pdflatex into build");
  expect_boxes(testing::read_text("build/doc.log"), "pdflatex into build");
  ASSERT_EQ(run({"pdftoppm", "-r", "600", "-mono", "build/doc.pdf", "page"}).exit_status, 0);
  expect_pages("pdflatex into build");

  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator("."))
    if (entry.path().filename().string().rfind("page-", 0) == 0) pages.push_back(entry.path());
  for (const fs::path& page : pages) fs::remove(page);
  fs::remove_all("kalmosa");
  fs::remove_all("dpi600");
  expect_clean(run({"latex", "-shell-escape", "-output-directory=build", "-interaction=nonstopmode", "doc"}),
               "latex into build");
  expect_boxes(testing::read_text("build/doc.log"), "latex into build");
  expect_clean(run({"dvips", "-o", "build/doc.ps", "build/doc.dvi"}), "dvips build/doc.dvi");
  ASSERT_EQ(run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pbmraw", "-r600",
                 "-sOutputFile=page-%d.pbm", "build/doc.ps"})
                .exit_status,
            0);
  expect_pages("latex into build, dvips");

  // The script goes where TeX writes; run elsewhere than in the document's folder it says
  // where to run it.
  fs::remove_all("kalmosa");
  const RunResult off = run({"pdflatex", "-no-shell-escape", "-output-directory=build", "-interaction=nonstopmode", "doc"});
  EXPECT_NE(off.output.find("run sh doc-kalmosa.sh in the document's folder"), std::string::npos) << off.output;
  ASSERT_TRUE(fs::exists("build/doc-kalmosa.sh"));
  const RunResult wrong_folder = run({"sh", "-c", "cd build && sh doc-kalmosa.sh"});
  EXPECT_NE(wrong_folder.exit_status, 0);
  EXPECT_NE(wrong_folder.output.find("kalmosa: run doc-kalmosa.sh in the folder of doc.tex"), std::string::npos)
      << wrong_folder.output;
  EXPECT_EQ(run({"sh", "build/doc-kalmosa.sh"}).exit_status, 0);
  expect_clean(run({"pdflatex", "-no-shell-escape", "-output-directory=build", "-interaction=nonstopmode", "doc"}),
               "after the script in build");
  expect_boxes(testing::read_text("build/doc.log"), "after the script in build");
}

// A picture replaced by an older file (as mv and cp -p leave it), or changed within the
// second of its conversion, is not newer than its macro file, but another picture: it is
// converted again.
TEST(Package, APictureReplacedByAnOlderFileIsConvertedAgain) {
  std::string missing;
  if (!have_all({"pdflatex"}, missing)) GTEST_SKIP() << "not installed:" << missing;
  testing::ScratchDir dir;
  write_pictures();
  write_document("\\kalmosapicture[width=20mm]{photo.png}\n");
  const std::vector<std::string>& tex = kPdflatex;
  expect_clean(run(tex), "first run");
  const std::string macro = macro_file_of("photo.png");
  ASSERT_FALSE(macro.empty());
  const auto made = fs::last_write_time(macro);
  fs::copy_file("photo.png", "first.png");
  fs::last_write_time("logo.png", made - std::chrono::hours(24));
  fs::rename("logo.png", "photo.png");
  expect_clean(run(tex), "replaced");
  EXPECT_EQ(conversions_in(testing::read_text("doc.log")), 1) << testing::read_text("doc.log");
  // Within the second: the same time as the macro file.
  fs::copy_file("first.png", "photo.png", fs::copy_options::overwrite_existing);
  fs::last_write_time("photo.png", fs::last_write_time(macro));
  expect_clean(run(tex), "changed within the second");
  EXPECT_EQ(conversions_in(testing::read_text("doc.log")), 1) << testing::read_text("doc.log");
  expect_clean(run(tex), "unchanged");
  EXPECT_EQ(conversions_in(testing::read_text("doc.log")), 0) << testing::read_text("doc.log");
}

// The options that would change what the package decides (the name, the resolution, the
// size, the places of the files) are refused and left out; the others are passed on.
TEST(Package, OptionsThePackageSetsItselfAreRefused) {
  std::string missing;
  if (!have_all({"pdflatex"}, missing)) GTEST_SKIP() << "not installed:" << missing;
  testing::ScratchDir dir;
  write_pictures();
  write_document("\\kalmosapicture[width=20mm,options=-fmine]{photo.png}\n"
                 "\\kalmosapicture[width=20mm,options={-ky -h300 --folder=away}]{photo.jpg}\n");
  const RunResult r = run(kPdflatex);
  for (const char* refused : {"photo.png: options=-fmine is not for the package: it sets the picture's name (-f) itself",
                              "photo.jpg: options=-h300 is not for the package: it sets the resolution (-h) itself",
                              "photo.jpg: options=--folder=away is not for the package: it sets the places of the "
                              "files (--folder) itself"})
    EXPECT_NE(r.output.find(refused), std::string::npos) << refused << "\n" << r.output;
  EXPECT_FALSE(fs::exists("mine.tex"));
  EXPECT_FALSE(fs::exists("away"));
  const std::string log = testing::read_text("doc.log");
  EXPECT_EQ(conversions_in(log), 2) << log;
  EXPECT_NE(log.find("'--width=20.00' '-ky' 'photo.jpg')"), std::string::npos) << log;
  // Made as the package asked, so found the next time.
  run(kPdflatex);
  EXPECT_EQ(conversions_in(testing::read_text("doc.log")), 0) << testing::read_text("doc.log");
}

// LuaLaTeX names TeX's output directory to a document: the warning says the script's path.
TEST(Package, LualatexSaysWhereTheScriptIsInTheOutputDirectory) {
  std::string missing;
  if (!have_all({"lualatex"}, missing)) GTEST_SKIP() << "not installed:" << missing;
  testing::ScratchDir dir;
  write_pictures();
  testing::write_text("doc.tex", kDocument);
  fs::create_directory("build");
  const RunResult off = run({"lualatex", "-no-shell-escape", "-output-directory=build", "-interaction=nonstopmode", "doc"});
  EXPECT_NE(off.output.find("run sh doc-kalmosa.sh in the document's folder, then LaTeX again; TeX wrote it into its "
                            "-output-directory, so that is sh build/doc-kalmosa.sh from the document's folder."),
            std::string::npos)
      << off.output;
  EXPECT_EQ(run({"sh", "build/doc-kalmosa.sh"}).exit_status, 0);
}

// The program not on the shell's PATH: the package option names it; without it the
// places stay framed and the warning says what to do.
TEST(Package, AProgramNotOnThePathIsNamedByThePackageOption) {
  std::string missing;
  if (!have_all({"pdflatex"}, missing)) GTEST_SKIP() << "not installed:" << missing;
  testing::ScratchDir dir;
  write_pictures();
  const std::string body = "\\begin{document}\n\\kalmosapicture[width=20mm]{photo.png}\n\\end{document}\n";
  testing::write_text("lost.tex", "\\documentclass{article}\n\\usepackage{kalmosa}\n" + body);
  testing::write_text("named.tex", "\\documentclass{article}\n\\usepackage[program=" + std::string(KALMOSA_BINARY) +
                                       "]{kalmosa}\n" + body);
  const std::map<std::string, std::string> no_program{{"PATH", "/usr/bin:/bin"}};
  const RunResult lost = run({"pdflatex", "-shell-escape", "-interaction=nonstopmode", "lost"}, no_program);
  EXPECT_EQ(lost.exit_status, 0) << lost.output;
  EXPECT_NE(lost.output.find("Package kalmosa Warning: 1 picture not converted yet (kalmosa did not make them: see its "
                             "messages, or name the program with the package option program= when it is not on the "
                             "PATH): run sh lost-kalmosa.sh in the document's folder, then LaTeX again."),
            std::string::npos)
      << lost.output;
  expect_clean(run({"pdflatex", "-shell-escape", "-interaction=nonstopmode", "named"}, no_program), "program=");
  EXPECT_EQ(conversions_in(testing::read_text("named.log")), 1);
}

// cmake --install puts the package where TeX finds it: under /usr and /usr/local through
// their index, which the install updates, and from another prefix through a link in
// TEXMFHOME, as the README says.
TEST(Package, TheInstalledPackageIsFoundByTex) {
  std::string missing;
  if (!have_all({"cmake", "kpsewhich"}, missing)) GTEST_SKIP() << "not installed:" << missing;
  testing::ScratchDir dir;
  const RunResult install =
      testing::run_command({"cmake", "--install", KALMOSA_BUILD_DIR, "--prefix", dir.path() + "/prefix"});
  ASSERT_EQ(install.exit_status, 0) << install.output;
  const std::string tree = dir.path() + "/prefix/share/texmf";
  EXPECT_TRUE(fs::is_regular_file(tree + "/tex/latex/kalmosa/kalmosa.sty"));
  EXPECT_NE(testing::read_text(tree + "/ls-R").find("kalmosa.sty"), std::string::npos);
  EXPECT_EQ(fs::read_symlink(dir.path() + "/prefix/bin/rkalmosa"), "kalmosa");
  fs::create_directories("home/tex/latex");
  fs::create_directory_symlink(tree + "/tex/latex/kalmosa", "home/tex/latex/kalmosa");
  const RunResult found = testing::run_command({"kpsewhich", "kalmosa.sty"}, {{"TEXMFHOME", dir.path() + "/home"}});
  EXPECT_EQ(found.output, dir.path() + "/home/tex/latex/kalmosa/kalmosa.sty\n");
}

TEST(Package, ABeamerColumnTakesThePictureAtItsWidth) {
  std::string missing;
  if (!have_all({"pdflatex"}, missing)) GTEST_SKIP() << "not installed:" << missing;
  testing::ScratchDir dir;
  write_pictures();
  testing::write_text("slides.tex",
                      "\\documentclass{beamer}\n\\usepackage{kalmosa}\n\\begin{document}\n"
                      "\\begin{frame}{Columns}\n\\begin{columns}\n\\column{0.4\\textwidth}\n"
                      "\\sbox0{\\kalmosapicture[width=\\linewidth]{photo.jpg}}%\n"
                      "\\typeout{COLUMN \\the\\linewidth\\space BOX \\the\\wd0 \\space\\the\\ht0}\\usebox0\n"
                      "\\column{0.6\\textwidth}\nText beside the picture.\n\\end{columns}\n\\end{frame}\n"
                      "\\end{document}\n");
  const RunResult r = run({"pdflatex", "-shell-escape", "-interaction=nonstopmode", "slides"});
  EXPECT_EQ(r.exit_status, 0) << r.output;
  std::smatch found;
  const std::string log = testing::read_text("slides.log");
  ASSERT_TRUE(std::regex_search(log, found, std::regex("COLUMN ([0-9.]+)pt BOX ([0-9.]+)pt ([0-9.]+)pt"))) << log;
  const double column = std::stod(found[1]);
  EXPECT_GT(column, 50);
  EXPECT_NEAR(std::stod(found[2]), column, 0.01);
  // 250 by 100 pixels: the height is two fifths of the width.
  EXPECT_NEAR(std::stod(found[3]), column * 0.4, 0.5);
}

}  // namespace
}  // namespace kalmosa
