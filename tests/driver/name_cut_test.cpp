// A name longer than 7 letters is cut with a warning that names both, and a conversion that
// replaces the files another picture left under the cut name says whose they were.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "fonts/bitmap_fixture.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

TEST(NameCut, ALongNameIsCutWithAWarningAndTheFilesItReplacesAreNamed) {
  testing::ScratchDir dir;
  testing::Bitmap bitmap(64, 20);
  bitmap.fill(0, 0, 64, 20);
  testing::write_file("pic.raw", bitmap.raw());

  const testing::RunResult first = testing::run_in_process({"-l8", "-fchelsea", "pic.raw"});
  ASSERT_EQ(first.exit_status, 0) << first.output;
  EXPECT_EQ(first.output.find("kalmosa: warning"), std::string::npos) << first.output;

  const testing::RunResult cut = testing::run_in_process({"-l8", "-fchelseak", "pic.raw"});
  EXPECT_EQ(cut.exit_status, 0) << cut.output;
  EXPECT_NE(cut.output.find("kalmosa: warning: the name chelseak is cut to its first 7 letters, chelsea (\\setchelsea); "
                            "give -f with at most 7 letters to choose another\n"),
            std::string::npos)
      << cut.output;
  EXPECT_NE(cut.output.find("kalmosa: warning: this conversion replaces chelsea.tex and its fonts, which were made for "
                            "the picture named chelsea\n"),
            std::string::npos)
      << cut.output;

  // The same long name again replaces its own files: only the cut is told.
  const testing::RunResult again = testing::run_in_process({"-l8", "-fchelseak", "pic.raw"});
  EXPECT_NE(again.output.find("is cut to its first 7 letters"), std::string::npos) << again.output;
  EXPECT_EQ(again.output.find("this conversion replaces"), std::string::npos) << again.output;
}

// The record is looked for only in a regular file: a FIFO that someone sharing the folder
// put at the macro file's name would hold the run for ever.
TEST(NameCut, AFifoAtTheMacroFilesNameHoldsNoRun) {
  testing::ScratchDir dir;
  testing::Bitmap bitmap(64, 20);
  bitmap.fill(0, 0, 64, 20);
  testing::write_file("pic.raw", bitmap.raw());
  ASSERT_EQ(::mkfifo("pic.tex", 0644), 0);
  const testing::StreamResult r =
      testing::run_command_streams({KALMOSA_BINARY, "-l8", "pic.raw"}, {{"TMPDIR", dir.path()}}, "", 20);
  ASSERT_FALSE(r.timed_out) << "the run waits at the FIFO";
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_regular_file("pic.tex"));
}

}  // namespace
}  // namespace kalmosa
