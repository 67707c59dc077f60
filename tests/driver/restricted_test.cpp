// rkalmosa, the program under the name restricted shell escape may run: it reads pictures
// only from the current folder and below, writes only there, takes no folder from the
// environment and writes into no TEXMF tree. kalmosa itself does all of that.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fonts/bitmap_fixture.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;

RunResult run_as(const char* program, const std::vector<std::string>& parameters,
                 const std::map<std::string, std::string>& environment = {}) {
  std::vector<std::string> command = {std::string(KALMOSA_BUILD_DIR) + "/" + program};
  command.insert(command.end(), parameters.begin(), parameters.end());
  return testing::run_command(command, environment);
}

void write_picture(const std::string& path) {
  testing::Bitmap bitmap(64, 20);
  bitmap.fill(0, 0, 64, 20);
  testing::write_file(path, bitmap.raw());
}

TEST(Restricted, RkalmosaReadsAndWritesOnlyInTheCurrentFolderAndBelow) {
  testing::ScratchDir dir;
  fs::create_directories("doc/sub");
  fs::create_directory("outside");
  write_picture("up.raw");
  write_picture("doc/sub/pic.raw");
  write_picture("outside/far.raw");
  fs::create_symlink("../outside/far.raw", "doc/link.raw");
  fs::create_symlink("../outside", "doc/dpi300");
  fs::current_path("doc");

  const std::string absolute = dir.path() + "/doc/sub/pic.raw";
  const struct {
    std::vector<std::string> parameters;
    std::string refusal;
  } refused[] = {
      {{"-l8", absolute},
       "kalmosa: rkalmosa reads pictures only in the current folder and below, named from there without \"..\": " +
           absolute + " is not\n"},
      {{"-l8", "../up.raw"},
       "kalmosa: rkalmosa reads pictures only in the current folder and below, named from there without \"..\": "
       "../up.raw is not\n"},
      {{"-l8", "sub/../../up.raw"},
       "kalmosa: rkalmosa reads pictures only in the current folder and below, named from there without \"..\": "
       "sub/../../up.raw is not\n"},
      {{"-l8", "link.raw"},
       "kalmosa: rkalmosa reads pictures only in the current folder and below, and link.raw leads elsewhere\n"},
      {{"--texmf", "-l8", "sub/pic.raw"}, "kalmosa: rkalmosa writes into no TEXMF tree (--texmf); run kalmosa for that\n"},
      {{"--folder=../out", "-l8", "sub/pic.raw"},
       "kalmosa: rkalmosa writes only in the current folder and below, named from there without \"..\": "
       "--folder=../out is not\n"},
  };
  for (const auto& c : refused) {
    const RunResult r = run_as("rkalmosa", c.parameters);
    EXPECT_EQ(r.exit_status, 1) << c.parameters.back() << "\n" << r.output;
    EXPECT_NE(r.output.find(c.refusal), std::string::npos) << r.output;
  }

  // A folder here that leads elsewhere takes no font.
  const RunResult linked = run_as("rkalmosa", {"-l8", "sub/pic.raw"});
  EXPECT_EQ(linked.exit_status, 1) << linked.output;
  EXPECT_NE(linked.output.find("kalmosa: rkalmosa writes only in the current folder and below, and dpi300/pica.pk "
                               "lies elsewhere\n"),
            std::string::npos)
      << linked.output;
  // Nothing was written beside the picture outside.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() + "/outside"), fs::directory_iterator()), 1);
  fs::remove("dpi300");

  // The folders of the environment are not used, and no preview waits for a key.
  fs::create_directory("fonts");
  const RunResult plain = run_as("rkalmosa", {"-ay", "-l8", "sub/pic.raw"},
                                 {{"TEXFONTS", dir.path() + "/outside"}, {"TEXINPUTS", "fonts"}, {"DIRPXL", "fonts/"}});
  EXPECT_EQ(plain.exit_status, 0) << plain.output;
  EXPECT_NE(plain.output.find("kalmosa: warning: -ay: rkalmosa shows no preview\n"), std::string::npos) << plain.output;
  EXPECT_TRUE(fs::exists("pic.tex") && fs::exists("pica.tfm") && fs::exists("pica.300pk"));
  EXPECT_TRUE(fs::is_empty("fonts"));

  // kalmosa reads where it is told.
  EXPECT_EQ(run_as("kalmosa", {"-l8", "../up.raw"}).exit_status, 0);
  EXPECT_EQ(run_as("kalmosa", {"-l8", "link.raw"}).exit_status, 0);
}

}  // namespace
}  // namespace kalmosa
