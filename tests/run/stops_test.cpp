// The file-error report, the removal of the temporary rasters and the ways a run ends.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "run/stops.hpp"
#include "run/raster_files.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

using Fixture = TestConversion;

// Each code gets a fresh Fixture, so the captured text holds one report and can be compared whole.
// The same line must reach both the console and the diagnostics.
TEST(Messages, ReportLineForEveryCode) {
  const std::pair<int, const char*> cases[] = {
      {2, "file-error 2 : file not found!\n"},          {3, "file-error 3 : path not found!\n"},
      {4, "file-error 4 : too many files open!\n"},     {5, "file-error 5 : file access denied!\n"},
      {6, "file-error 6 : invalid file handle!\n"},     {12, "file-error 12 : invalid file access mode!\n"},
      {15, "file-error 15 : invalid drive number!\n"},  {101, "file-error 101 : disk full!\n"},
      {150, "file-error 150 : ask a zub guru!\n"},
  };
  for (auto [code, line] : cases) {
    Fixture f;
    f.run.io_code = code;
    report_file_error(f.run);
    EXPECT_EQ(f.console.captured(), line);
    EXPECT_EQ(f.console.captured_diagnostics(), line);
  }
}

TEST(Messages, ReportRemovesTheRunsOwnTemporaryRasters) {
  ScratchDir dir;
  // Files of these names in the current folder are the user's, never the run's.
  write_text("pcxtemp.tmp", "p");
  write_text("pic.tmp", "t");
  // TMPDIR points into the scratch folder, so the work file and whatever might be left of it land
  // where the test can look.
  Fixture f({{"TMPDIR", dir.path()}});
  create_work_file(f.run);
  // Copied before the report, so the later check does not depend on what the removal leaves in
  // temp_name.
  const std::string work_file = f.run.temp_name;
  // A search backwards from position 0 can match only at the start, so 0 means the path has this
  // prefix and npos that it has not.
  EXPECT_EQ(work_file.rfind(dir.path() + "/kalmosa-", 0), 0u) << work_file;
  EXPECT_TRUE(file_exists(work_file));
  f.run.io_code = 101;
  report_file_error(f.run);
  EXPECT_FALSE(file_exists(work_file));
  EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
  EXPECT_TRUE(file_exists("pcxtemp.tmp"));
  EXPECT_TRUE(file_exists("pic.tmp"));
}

TEST(Messages, WorkFileThatCannotBeCreated) {
  ScratchDir dir;
  // The parent folder does not exist, so no temporary folder can be made: the expected message
  // keeps the XXXXXX unfilled and the code is 3.
  Fixture f({{"TMPDIR", dir.path() + "/missing"}});
  try {
    create_work_file(f.run);
    FAIL() << "created";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.kind, StopKind::file_error);
    EXPECT_EQ(end.exit_status, 1);
  }
  EXPECT_EQ(f.console.captured(), "Unable to create " + dir.path() +
                                      "/missing/kalmosa-XXXXXX/pcxtemp.tmp, abort\nfile-error 3 : path not found!\n");
}

// A folder the program may not write into: permission bits for ordinary users, a
// read-only file system for root, whom permission bits do not stop.
TEST(Messages, WorkFileInAFolderWithoutWriteAccess) {
  ScratchDir dir;
  std::filesystem::create_directory("locked");
  bool mounted = false;
  if (::geteuid() == 0) {
    // Even root may be refused a mount, for instance in a container, and then the case cannot be
    // set up.
    if (::mount("tmpfs", "locked", "tmpfs", MS_RDONLY, "size=64k") != 0)
      GTEST_SKIP() << "running as root and cannot mount a read-only folder here";
    mounted = true;
  } else {
    ASSERT_EQ(::chmod("locked", 0555), 0);
  }
  const std::string locked = dir.path() + "/locked";
  Fixture f({{"TMPDIR", locked}});
  // EXPECT_THROW lets the test go on after a failure, so the unmount below is still reached; a
  // mounted folder could not be removed with the scratch folder.
  EXPECT_THROW(create_work_file(f.run), ProgramEnd);
  if (mounted) ::umount("locked");
  EXPECT_EQ(f.console.captured(),
            "Unable to create " + locked + "/kalmosa-XXXXXX/pcxtemp.tmp, abort\nfile-error 5 : file access denied!\n");
}

TEST(Messages, WriteErrorOnTheWorkFile) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  Fixture f({{"TMPDIR", dir.path()}});
  create_work_file(f.run);
  const std::string work_file = f.run.temp_name;
  // Every write to /dev/full fails for lack of space. The output is redirected there after the
  // work file exists, so the report must still name and remove that file.
  ASSERT_EQ(f.run.output.create("/dev/full"), 0);
  const std::uint8_t row[4] = {};
  EXPECT_THROW(write_work_row(f.run, row, sizeof row), ProgramEnd);
  EXPECT_EQ(f.console.captured(), "Error occured when writing file " + work_file + "!\nfile-error 101 : disk full!\n");
  EXPECT_FALSE(file_exists(work_file));
  EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
}

TEST(Messages, UncheckedFailureEndsWithItsCode) {
  ScratchDir dir;
  write_text("short", "abc");
  Fixture f;
  ASSERT_EQ(f.run.input.open_read("short"), 0);
  char buffer[8];
  try {
    // The file holds 3 bytes and 8 are asked for, so the read falls short. This stop exits with
    // the code itself, 100, where a file_error stop exits with 1.
    read_exact(f.run, f.run.input, buffer, sizeof buffer);
    FAIL() << "read past the end";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.kind, StopKind::io_failure);
    EXPECT_EQ(end.exit_status, 100);
  }
  EXPECT_EQ(f.console.captured(), "I/O error 100 on file short, program aborted\n");
  EXPECT_EQ(f.console.captured_diagnostics(), f.console.captured());
}

}  // namespace
}  // namespace kalmosa::testing
