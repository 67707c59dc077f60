// One black-and-white picture stored by real encoders in every format the program reads
// must give the same fonts and macro file, byte for byte, as the same picture given as a
// pure bitmap; and the README, the manual page and --help list the formats of the table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "driver/formats.hpp"
#include "driver/help.hpp"
#include "driver/picture_name.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

constexpr int kWidth = 96;  // whole words, so no format adds pad pixels of its own
constexpr int kHeight = 61;

bool black(int x, int y) {
  int dx = x - 30, dy = y - 30;
  int ring = dx * dx + dy * dy;
  return (ring >= 22 * 22 && ring <= 25 * 25) || (x >= 60 && x <= 90 && y >= 10 && y <= 50 && (x + y) % 7 != 0) ||
         x * kHeight == (kHeight - 1 - y) * kWidth;
}

// The picture as a PBM (1 = black) and as a pure bitmap (1 = white).
void write_sources() {
  std::vector<std::uint8_t> pbm, raw;
  std::string header = "P4\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n";
  pbm.assign(header.begin(), header.end());
  for (int y = 0; y < kHeight; ++y) {
    for (int byte = 0; byte < kWidth / 8; ++byte) {
      std::uint8_t bits = 0;
      for (int bit = 0; bit < 8; ++bit)
        if (black(byte * 8 + bit, y)) bits = static_cast<std::uint8_t>(bits | (0x80 >> bit));
      pbm.push_back(bits);
      raw.push_back(static_cast<std::uint8_t>(~bits));
    }
  }
  write_file("pic.pbm", pbm);
  write_file("pic.raw", raw);
}

struct Format {
  const char* file;
  const char* encoder;  // shell command writing `file` from pic.pbm
  std::vector<std::string> options;
};

TEST(Formats, SamePictureGivesTheSameFontsInEveryFormat) {
  for (const char* tool : {"pamtogif", "ppmtopcx", "ppmtobmp", "ppmtoilbm", "pbmtogem", "pamtotiff", "pnmtopng"})
    if (!have_program(tool)) GTEST_SKIP() << tool << " (netpbm) is not installed";
  ScratchDir dir;
  write_sources();
  const Format formats[] = {
      {"pic.gif", "pamtogif pic.pbm > pic.gif", {}},
      {"pic.pcx", "ppmtopcx pic.pbm > pic.pcx", {}},
      {"pic.bmp", "ppmtobmp pic.pbm > pic.bmp", {}},
      // One-plane pictures keep their bits whatever the colour map says; this encoder makes
      // colour 1 black, so the picture is read inverted.
      {"pic.lbm", "ppmtoilbm pic.pbm > pic.lbm", {"-iy"}},
      {"pic.img", "pbmtogem pic.pbm > pic.img", {}},
      {"pic.tif", "pamtotiff pic.pbm > pic.tif", {}},
      {"pic.png", "pnmtopng pic.pbm > pic.png", {}},
      {"pic.pbm", "true", {}},
  };
  auto convert = [&](const std::string& folder, const std::string& picture, std::vector<std::string> options) {
    std::filesystem::create_directory(folder);
    std::filesystem::current_path(folder);
    options.insert(options.end(), {"-en", "-fpict", "../" + picture});
    RunResult r = run_kalmosa_binary(options);
    std::filesystem::current_path(dir.path());
    return r;
  };
  RunResult reference = convert("raw", "pic.raw", {"-l12"});
  ASSERT_EQ(reference.exit_status, 0) << reference.output;
  for (const Format& f : formats) {
    ASSERT_EQ(run_command({"sh", "-c", std::string(f.encoder) + " 2>/dev/null"}).exit_status, 0) << f.encoder;
    std::string folder = std::string("out-") + (std::strchr(f.file, '.') + 1);
    RunResult r = convert(folder, f.file, f.options);
    ASSERT_EQ(r.exit_status, 0) << f.file << "\n" << r.output;
    for (const char* output : {"pict.tex", "picta.tfm", "picta.300pk"})
      EXPECT_EQ(read_file(folder + "/" + output), read_file(std::string("raw/") + output)) << f.file << ": " << output;
  }
}

// The extensions as the README and the manual page write them: "lbm LBM iff IFF".
std::string spelled(const PictureFormat& format) {
  std::string text;
  for (const std::string& extension : extensions_of(format)) {
    if (!text.empty()) text += ' ';
    text += extension;
    if (format.letter_case == LetterCase::lower_or_upper) text.append(" ").append(upper_case(extension));
  }
  return text;
}

TEST(Formats, ReadmeManualPageAndHelpListTheTable) {
  const std::string readme = read_text(source_path("README.md"));
  const std::string header = "| Format | Extensions | Read as |\n|---|---|---|\n";
  const std::size_t start = readme.find(header);
  ASSERT_NE(start, std::string::npos);
  std::vector<std::string> rows;
  for (std::size_t at = start + header.size(); readme.compare(at, 1, "|") == 0;) {
    const std::size_t end = readme.find('\n', at);
    rows.push_back(readme.substr(at, end - at));
    at = end + 1;
  }
  const std::string page = read_text(std::string(KALMOSA_BUILD_DIR) + "/kalmosa.1");
  const std::string help = help_text();
  ASSERT_EQ(rows.size(), picture_formats().size()) << "one README row per format";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PictureFormat& f = picture_formats()[i];
    const std::string rule = f.letter_case == LetterCase::any ? "any letter case" : "exactly";
    EXPECT_EQ(rows[i].rfind(std::string("| ") + f.name + " | `" + spelled(f) + "`, " + rule + " | ", 0), 0u) << rows[i];
    EXPECT_NE(page.find(".B " + spelled(f) + "\n(" + f.name + ")"), std::string::npos) << f.name;
    for (const std::string& extension : extensions_of(f))
      EXPECT_TRUE(help.find(" ." + extension + " ") != std::string::npos ||
                  help.find(" ." + extension + "\n") != std::string::npos)
          << extension;
  }
  // The source of the page leaves the list to the table.
  EXPECT_EQ(read_text(source_path("doc/kalmosa.1")).find(".B gif GIF"), std::string::npos);
}

}  // namespace
}  // namespace kalmosa::testing
