// --texmf: the outputs in their places of a TEXMF tree (TEXMFHOME as kpsewhich says), found
// there by kpathsea from another folder with nothing but TEXMFHOME set; the files of the
// current folder that TeX would find first stop the conversion before anything is written,
// or go with it under --remove-local; a tree with an index gets it updated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fonts/bitmap_fixture.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

namespace fs = std::filesystem;
using testing::Bitmap;
using testing::RunResult;

// 1000 x 460 pixels: two fonts at 300 dpi.
void write_picture(const std::string& path) {
  Bitmap bitmap(1000, 460);
  bitmap.fill(0, 0, 1000, 460);
  // Clearing the inside leaves a frame three pixels thick, so the ink still reaches all four edges
  // and the picture keeps its full size.
  bitmap.fill(3, 3, 997, 457, false);
  testing::write_file(path, bitmap.raw());
}

// The built program with the given TEXMFHOME, kpsewhich found on PATH.
RunResult convert_into_tree(const std::string& home, std::vector<std::string> parameters) {
  // The parameters are taken by value, so putting --texmf in front leaves the caller's list as it
  // was.
  parameters.insert(parameters.begin(), "--texmf");
  return testing::run_kalmosa_binary(parameters, {{"TEXMFHOME", home}});
}

// kpsewhich with nothing of the environment but PATH and TEXMFHOME.
std::string found_by_kpathsea(const std::string& home, const std::vector<std::string>& arguments) {
  // env -i drops variables such as TEXINPUTS or TFMFONTS, with which the tester's own setup could
  // find a misplaced file or hide a good one. PATH stays so that env can find kpsewhich.
  std::vector<std::string> command = {"env", "-i", std::string("PATH=") + std::getenv("PATH"), "TEXMFHOME=" + home,
                                      "kpsewhich"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return testing::run_command(command).output;
}

// Paths are relative to TEXMFHOME. The lookups below use these entries by index, so their order
// matters. In the tree the resolution is in the folder name, dpi300/picta.pk, where the current
// folder has picta.300pk.
const char* const kTreeFiles[] = {"tex/generic/kalmosa/pict.tex", "fonts/tfm/kalmosa/picta.tfm",
                                  "fonts/tfm/kalmosa/pictb.tfm", "fonts/pk/modeless/kalmosa/dpi300/picta.pk",
                                  "fonts/pk/modeless/kalmosa/dpi300/pictb.pk"};

TEST(TexmfTree, FilesWrittenIntoTexmfHomeAreFoundFromAnotherFolder) {
  if (!testing::have_program("kpsewhich")) GTEST_SKIP() << "kpathsea is not installed";
  testing::ScratchDir dir;
  // The test does not create this folder, so the conversion has to make the tree itself.
  const std::string home = dir.path() + "/home";
  write_picture("pict.raw");
  const RunResult r = convert_into_tree(home, {"-l125", "pict.raw"});
  ASSERT_EQ(r.exit_status, 0) << r.output;
  for (const char* file : kTreeFiles) EXPECT_TRUE(fs::is_regular_file(home + "/" + file)) << file << "\n" << r.output;
  EXPECT_FALSE(fs::exists("pict.tex") || fs::exists("picta.tfm") || fs::exists("picta.300pk"));

  fs::create_directory("elsewhere");
  // kpathsea normally searches the current folder too, so the lookups run from an empty one, where
  // a hit can only come from the tree.
  fs::current_path("elsewhere");
  const std::pair<std::vector<std::string>, std::string> lookups[] = {
      {{"pict.tex"}, kTreeFiles[0]},
      {{"picta.tfm"}, kTreeFiles[1]},
      {{"pictb.tfm"}, kTreeFiles[2]},
      {{"-dpi=300", "picta.pk"}, kTreeFiles[3]},
      // dvips looks for the mode it prints with (ljfour), then for fonts of no mode.
      {{"-progname=dvips", "-mode=ljfour", "-dpi=300", "pictb.pk"}, kTreeFiles[4]},
  };
  // kpsewhich prints the path and a newline. Comparing all of it also catches a file of the same
  // name found in another tree.
  for (const auto& [arguments, file] : lookups)
    EXPECT_EQ(found_by_kpathsea(home, arguments), home + "/" + file + "\n") << arguments.back();
  // The current folder belongs to the whole process, so it is set back before dir goes out of
  // scope.
  fs::current_path(dir.path());
}

// Three runs share one folder: a plain one leaves its files there, one with --texmf is refused
// because of them, and one with --remove-local replaces them by the files in the tree.
TEST(TexmfTree, LocalFilesThatTexWouldFindFirstStopTheConversionOrGoWithIt) {
  if (!testing::have_program("kpsewhich")) GTEST_SKIP() << "kpathsea is not installed";
  testing::ScratchDir dir;
  const std::string home = dir.path() + "/home";
  write_picture("pict.raw");
  ASSERT_EQ(testing::run_kalmosa_binary({"-l125", "pict.raw"}).exit_status, 0);
  const char* const local[] = {"pict.tex", "picta.tfm", "pictb.tfm", "picta.300pk", "pictb.300pk"};

  const RunResult refused = convert_into_tree(home, {"-l125", "pict.raw"});
  EXPECT_EQ(refused.exit_status, 1);
  // One message names all the files in the way: the macro file first, then each font's TFM and PK
  // file together.
  EXPECT_NE(refused.output.find("kalmosa: the current folder holds pict.tex, picta.tfm, picta.300pk, pictb.tfm, "
                                "pictb.300pk, which TeX would find before the files written into " +
                                home + "; remove them, or give --remove-local to have them removed with this conversion\n"),
            std::string::npos)
      << refused.output;
  // A refusal must change nothing on either side: the local files stay and none of the five is
  // written into the tree.
  for (const char* file : local) EXPECT_TRUE(fs::exists(file)) << file;
  for (const char* file : kTreeFiles) EXPECT_FALSE(fs::exists(home + "/" + file)) << file;

  const RunResult removed = convert_into_tree(home, {"--remove-local", "-l125", "pict.raw"});
  ASSERT_EQ(removed.exit_status, 0) << removed.output;
  // Each removal names the file that takes over. The wording differs by kind: TeX would "find" the
  // macro file but "load" the PK font.
  EXPECT_NE(removed.output.find("kalmosa: removing the older pict.tex, which TeX would find instead of " + home +
                                "/tex/generic/kalmosa/pict.tex\n"),
            std::string::npos)
      << removed.output;
  EXPECT_NE(removed.output.find("kalmosa: removing the older picta.300pk, which TeX would load instead of " + home +
                                "/fonts/pk/modeless/kalmosa/dpi300/picta.pk\n"),
            std::string::npos)
      << removed.output;
  for (const char* file : local) EXPECT_FALSE(fs::exists(file)) << file;
  for (const char* file : kTreeFiles) EXPECT_TRUE(fs::exists(home + "/" + file)) << file;
}

TEST(TexmfTree, ATreeWithAnIndexHasItUpdated) {
  if (!testing::have_program("kpsewhich") || !testing::have_program("mktexlsr")) GTEST_SKIP() << "kpathsea is not installed";
  testing::ScratchDir dir;
  const std::string home = dir.path() + "/home";
  fs::create_directory(home);
  // Indexing the still empty tree creates ls-R, so the conversion meets an index that does not
  // list its files yet. kpathsea can rely on ls-R alone for a tree, and files absent from it would
  // then not be found.
  ASSERT_EQ(testing::run_command({"mktexlsr", home}).exit_status, 0);
  write_picture("pict.raw");
  const RunResult r = convert_into_tree(home, {"-l125", "pict.raw"});
  ASSERT_EQ(r.exit_status, 0) << r.output;
  EXPECT_NE(r.output.find("kalmosa: " + home + "/ls-R updated\n"), std::string::npos) << r.output;
  const std::string index = testing::read_text(home + "/ls-R");
  // ls-R gives each file a line of its own and ends a folder's line with a colon. The newlines
  // around a name keep it from matching as part of a longer one.
  for (const char* name : {"\npict.tex\n", "\npicta.tfm\n", "\npictb.pk\n", "/fonts/pk/modeless/kalmosa/dpi300:\n"})
    EXPECT_NE(index.find(name), std::string::npos) << name << "\n" << index;
}

}  // namespace
}  // namespace kalmosa
