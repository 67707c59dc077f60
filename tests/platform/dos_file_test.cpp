// The file services and their DOS result codes, produced for real.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/dos_file.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

TEST(DosFile, ResultCodesOfOpenAndCreate) {
  ScratchDir dir;
  write_text("plain", "x");
  std::filesystem::create_directory("folder");
  struct Case {
    const char* path;
    bool create;
    int code;
  };
  const Case cases[] = {
      {"missing", false, 2},       {"nodir/missing", false, 2}, {"plain/x", false, 3},
      {"folder", false, 5},        {"plain", false, 0},         {"nodir/new", true, 3},
      {"plain/new", true, 3},      {"folder", true, 5},         {"new", true, 0},
  };
  for (const Case& c : cases) {
    DosFile f;
    EXPECT_EQ(c.create ? f.create(c.path) : f.open_read(c.path), c.code) << c.path;
  }
}

TEST(DosFile, FullDiskIsCode101) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  DosFile f;
  ASSERT_EQ(f.create("/dev/full"), 0);
  const char data[16] = {};
  EXPECT_EQ(f.write(data, sizeof data), 101);
}

TEST(DosFile, ShortReadAtTheEndIsNoFailure) {
  ScratchDir dir;
  write_text("five", "12345");
  DosFile f;
  ASSERT_EQ(f.open_read("five"), 0);
  char buffer[8];
  std::size_t count = 0;
  EXPECT_EQ(f.read(buffer, 8, count), 0);
  EXPECT_EQ(count, 5u);
  bool end = false;
  EXPECT_EQ(f.at_end(end), 0);
  EXPECT_TRUE(end);
  EXPECT_EQ(f.seek(1), 0);
  EXPECT_EQ(f.at_end(end), 0);
  EXPECT_FALSE(end);
  std::int64_t size = 0;
  EXPECT_EQ(f.size(size), 0);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(DosFile::erase("five"), 0);
  EXPECT_EQ(DosFile::erase("five"), 2);
}

}  // namespace
}  // namespace kalmosa::testing
