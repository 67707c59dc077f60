// TFM files: the bytes of a full font, the tables of fonts with a narrower last column or a
// lower last row, the folder from TEXFONTS, and what tftopl makes of them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fonts/font_work.hpp"
#include "run/stops.hpp"
#include "fonts/bitmap_fixture.hpp"
#include "fonts/fonts.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

using testing::TestConversion;

// Gives font 0 the cells `sizes` (width, height) in the order of the character codes.
void lay_out(TestConversion& stage, const std::vector<std::pair<int, int>>& sizes) {
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const int code = static_cast<unsigned char>(kCharacterCodes[k]);
    stage.fw.layout.width(0, code) = static_cast<std::uint16_t>(sizes[k].first);
    stage.fw.layout.height(0, code) = static_cast<std::uint16_t>(sizes[k].second);
  }
  stage.fw.grid.font_count = 1;
}

class Bytes {
 public:
  void half(std::uint32_t v) { bytes.insert(bytes.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }
  void word(std::uint32_t v) {
    half(v >> 16);
    half(v & 0xFFFF);
  }
  void text(const std::string& s, std::size_t field) {
    bytes.push_back(static_cast<std::uint8_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.resize(bytes.size() + field - s.size() - 1, 0);
  }
  std::vector<std::uint8_t> bytes;
};

// tftopl's property list of `path`, with its warnings (it writes them into the same output).
testing::RunResult tftopl(const std::string& path) { return testing::run_command({"tftopl", path}); }

TEST(TfmWriter, FullFontOf21CellsAt300Dpi) {
  testing::ScratchDir dir;
  TestConversion stage(300);
  lay_out(stage, std::vector<std::pair<int, int>>(21, {144, 150}));
  write_tfm_file(stage.run, stage.fw, 0);
  stage.run.outputs.commit();
  EXPECT_EQ(stage.console.captured(), "generating tfmfile picta.tfm\n");
  EXPECT_EQ(stage.fw.layout.design_size[0], 37890294);  // 36.135 pt

  Bytes expected;
  for (int v : {59, 17, 33, 60, 2, 2, 2, 2, 0, 0, 0, 0}) expected.half(v);
  expected.word(0);
  expected.word(37890294);
  expected.text("Graphic", 40);
  expected.text("Bitmap", 20);
  const std::string codes(kCharacterCodes, 21);
  for (int c = 33; c <= 60; ++c) {
    const bool present = codes.find(static_cast<char>(c)) != std::string::npos;
    expected.half(present ? 0x0110 : 0);
    expected.half(0);
  }
  for (std::uint32_t v : {0u, 1006633u, 0u, 1048576u, 0u, 0u, 0u, 0u}) expected.word(v);
  ASSERT_EQ(expected.bytes.size(), 236u);
  EXPECT_EQ(testing::read_file("picta.tfm"), expected.bytes);

  if (!testing::have_program("tftopl")) GTEST_SKIP() << "tftopl is not installed";
  testing::RunResult pl = tftopl("picta.tfm");
  EXPECT_EQ(pl.exit_status, 0);
  std::string expected_pl =
      "(FAMILY BITMAP)\n(CODINGSCHEME GRAPHIC)\n(DESIGNSIZE R 36.135)\n"
      "(COMMENT DESIGNSIZE IS IN POINTS)\n(COMMENT OTHER SIZES ARE MULTIPLES OF DESIGNSIZE)\n"
      "(CHECKSUM O 0)\n";
  for (char c : codes) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(c));
    // tftopl names letters and digits by themselves, the rest in octal.
    const bool named = std::isalnum(static_cast<unsigned char>(c)) != 0;
    expected_pl += std::string("(CHARACTER ") + (named ? std::string("C ") + c : std::string("O ") + octal) +
                   "\n   (CHARWD R 0.96)\n   (CHARHT R 1.0)\n   )\n";
  }
  EXPECT_EQ(pl.output, expected_pl);
}

TEST(TfmWriter, NarrowFirstCellLastColumnAndLastRowGiveThirdEntries) {
  testing::ScratchDir dir;
  TestConversion stage(300);
  // A font that begins in the last column: 72 x 150, then full cells, then the last row.
  lay_out(stage, {{72, 150}, {144, 150}, {144, 150}, {72, 30}, {144, 30}});
  write_tfm_file(stage.run, stage.fw, 0);
  stage.run.outputs.commit();
  // The design size comes from the height, divided by the horizontal resolution.
  EXPECT_EQ(stage.fw.layout.design_size[0], 37890294);
  const std::vector<std::uint8_t> tfm = testing::read_file("picta.tfm");
  ASSERT_EQ(tfm.size(), 4u * (27 + (44 - 33 + 1) + 3 + 3));
  EXPECT_EQ(tfm[8], 0);  // nw
  EXPECT_EQ(tfm[9], 3);
  EXPECT_EQ(tfm[11], 3);  // nh

  if (!testing::have_program("tftopl")) GTEST_SKIP() << "tftopl is not installed";
  testing::RunResult pl = tftopl("picta.tfm");
  EXPECT_EQ(pl.exit_status, 0);
  EXPECT_EQ(pl.output.find("WARNING"), std::string::npos) << pl.output;
  EXPECT_NE(pl.output.find("(DESIGNSIZE R 36.135)"), std::string::npos);
  EXPECT_NE(pl.output.find("(CHARACTER O 41\n   (CHARWD R 0.48)\n   (CHARHT R 1.0)"), std::string::npos);
  EXPECT_NE(pl.output.find("(CHARACTER O 53\n   (CHARWD R 0.48)\n   (CHARHT R 0.2)"), std::string::npos);
  EXPECT_NE(pl.output.find("(CHARACTER O 54\n   (CHARWD R 0.96)\n   (CHARHT R 0.2)"), std::string::npos);
}

TEST(TfmWriter, FolderFromTexfonts) {
  struct Case {
    const char* texfonts;  // nullptr: not set
    const char* path;
    const char* warning = "";  // the folder is not used
  };
  const Case cases[] = {
      {nullptr, "picta.tfm"},
      {"", "picta.tfm"},
      {"fonts", "fonts/picta.tfm"},
      {"fonts/", "fonts/picta.tfm"},
      {"fonts\\", "fonts\\picta.tfm"},      // a final backslash gets no separator either
      {"missing", "picta.tfm",  // a folder that does not exist falls back
       "kalmosa: warning: cannot write in missing (TEXFONTS: path not found), the files go to the current folder\n"},
      {"fonts:more", "picta.tfm",  // used whole, so a list falls back too
       "kalmosa: warning: cannot write in fonts:more (TEXFONTS: path not found), the files go to the current folder\n"},
  };
  for (const Case& c : cases) {
    testing::ScratchDir dir;
    std::filesystem::create_directory("fonts");
    std::map<std::string, std::string> env;
    if (c.texfonts != nullptr) env["TEXFONTS"] = c.texfonts;
    TestConversion stage(300, env);
    lay_out(stage, {{144, 150}});
    write_tfm_file(stage.run, stage.fw, 0);
    stage.run.outputs.commit();
    EXPECT_EQ(stage.console.captured(), c.warning + std::string("generating tfmfile ") + c.path + "\n") << c.texfonts;
    EXPECT_EQ(testing::read_file(c.path).size(), 4u * (27 + 1 + 2 + 2)) << c.path;
  }
}

TEST(TfmWriter, FileThatCannotBeCreatedStopsWithTheFileError) {
  testing::ScratchDir dir;
  std::filesystem::create_directory("picta.tfm");
  TestConversion stage(300, {{"TEXFONTS", "missing"}});
  lay_out(stage, {{144, 150}});
  try {
    write_tfm_file(stage.run, stage.fw, 0);
    ADD_FAILURE() << "no stop";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exit_status, 1);
    EXPECT_EQ(stage.console.captured(),
              "error occurred when allocating tfmfile picta.tfm\nfile-error 5 : file access denied!\n");
  }
}

}  // namespace
}  // namespace kalmosa
