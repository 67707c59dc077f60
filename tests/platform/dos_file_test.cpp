// The file services and their DOS result codes, produced for real.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/dos_file.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

// Drives DosFile against real files, a device and a pipe, and checks the returned code together
// with the bytes, count or position left behind. Calls report failure by a nonzero code rather
// than by throwing, and a read hands back its length separately. Most tests create their files by
// relative name inside a ScratchDir, which therefore has to be set up before the first file is
// written.
TEST(DosFile, ResultCodesOfOpenAndCreate) {
  ScratchDir dir;
  write_text("plain", "x");
  std::filesystem::create_directory("folder");
  struct Case {
    const char* path;
    bool create;
    int code;
  };
  // A missing folder gives 2 when opening but 3 when creating, while a plain file used as a folder
  // gives 3 both ways.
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
  // Opening this device succeeds and only writing to it fails, so the code has to come from the
  // write itself, not from a later close.
  ASSERT_EQ(f.create("/dev/full"), 0);
  const char data[16] = {};
  EXPECT_EQ(f.write(data, sizeof data), 101);
  EXPECT_EQ(f.write_at(0, data, sizeof data), 101);
}

// A write at a place, before and past the end, leaves the file's own position alone.
TEST(DosFile, WritesAtAPlaceLeaveThePosition) {
  ScratchDir dir;
  DosFile f;
  ASSERT_EQ(f.create("placed"), 0);
  ASSERT_EQ(f.write("abcd", 4), 0);
  // Leaves a gap at offsets 4 and 5, which reads back as zero bytes once "e" has filled offset 4.
  ASSERT_EQ(f.write_at(6, "XY", 2), 0);
  ASSERT_EQ(f.write_at(1, "Q", 1), 0);
  EXPECT_EQ(f.position(), 4);
  ASSERT_EQ(f.write("e", 1), 0);
  EXPECT_EQ(f.write_at(-1, "Z", 1), kCodeSeekFailed);
  ASSERT_EQ(f.close(), 0);
  const std::vector<std::uint8_t> bytes = read_file("placed");
  // The explicit length 8 keeps the zero byte at offset 5, where a plain literal would end.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("aQcde\0XY", 8));
}

TEST(DosFile, ShortReadAtTheEndIsNoFailure) {
  ScratchDir dir;
  write_text("five", "12345");
  DosFile f;
  ASSERT_EQ(f.open_read("five"), 0);
  char buffer[8];
  std::size_t count = 0;
  EXPECT_EQ(f.read(buffer, 8, count), 0);
  // The code is 0 although 8 bytes were asked for, so a caller learns of the short read only from
  // the count.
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

TEST(DosFile, ReadsOfEverySizeAndSeeksGiveTheFileBytes) {
  // Small reads come from the read-ahead block, large ones straight from the file; seeks
  // land inside the block, behind it and beyond it, also after the end was read.
  ScratchDir dir;
  std::vector<std::uint8_t> bytes(200000);
  // i * 7 alone repeats every 256 bytes; the i / 251 term makes a block read from the wrong offset
  // show up.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  write_file("data", bytes);
  DosFile f;
  ASSERT_EQ(f.open_read("data"), 0);
  struct Step {
    std::int64_t seek;  // -1: read on
    std::size_t n;
  };
  const Step steps[] = {{-1, 1},     {-1, 128},   {-1, 70000}, {-1, 3000}, {100, 5},     {-1, 65536},
                        {150000, 9}, {149990, 20}, {10, 1},    {-1, 190000}, {199999, 4}, {-1, 4},
                        {-1, 1},     {150, 7},     {-1, 70000}};
  std::int64_t at = 0;
  for (const Step& s : steps) {
    if (s.seek >= 0) {
      ASSERT_EQ(f.seek(s.seek), 0);
      at = s.seek;
    }
    std::vector<std::uint8_t> got(s.n);
    std::size_t count = 0;
    ASSERT_EQ(f.read(got.data(), s.n, count), 0);
    // at never passes the file size, so the unsigned subtraction cannot wrap. After the seek to
    // 199999 a read of 4 gives 1 byte, and the next two give 0.
    const std::size_t want = std::min<std::size_t>(s.n, bytes.size() - static_cast<std::size_t>(at));
    ASSERT_EQ(count, want) << "at " << at;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(count), bytes.begin() + at)) << "at " << at;
    at += static_cast<std::int64_t>(count);
    EXPECT_EQ(f.position(), at);
  }
}

TEST(DosFile, APipeIsReadInTurnAsAFileIs) {
  // A regular file is read at its positions; a picture given as a pipe is read on as it comes.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::vector<std::uint8_t> bytes(20000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 7);
  // Nothing reads the pipe yet, so the data must fit its buffer or this write would block. The
  // write end is closed afterwards, or the last read would wait for more instead of seeing the
  // end.
  ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(ends[1]);
  DosFile f;
  // Opening through /proc needs the original read end still open; it can be closed once f has its
  // own.
  ASSERT_EQ(f.open_read("/proc/self/fd/" + std::to_string(ends[0])), 0);
  ::close(ends[0]);
  std::vector<std::uint8_t> got;
  // The first three reads ask for 9701 bytes, so the last asks for more than the 10299 left and
  // runs into the end.
  for (std::size_t n : {1, 700, 9000, 20000}) {
    std::vector<std::uint8_t> piece(n);
    std::size_t count = 0;
    ASSERT_EQ(f.read(piece.data(), n, count), 0);
    got.insert(got.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
  }
  EXPECT_EQ(got, bytes);
}

}  // namespace
}  // namespace kalmosa::testing
