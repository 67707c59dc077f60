// The conversion's side of the readers: the hand-over of the work raster, and how the
// problem a reader returns ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "driver/picture_input.hpp"
#include "run/stops.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

using Fixture = TestConversion;

// A run whose picture, an empty file, is open as the input, and its target with the work
// raster made, in a scratch folder of its own.
struct WorkRasterTarget {
  WorkRasterTarget() {
    write_text("picture", "");
    EXPECT_EQ(f.run.input.open_read("picture"), 0);
    target.make_raster(Raster::work);
  }
  ScratchDir dir;
  Fixture f;
  ConversionTarget target{f.run};
};

TEST(PictureInput, HandOverDescribesTheWorkFile) {
  WorkRasterTarget t;
  Fixture& f = t.f;
  ConversionTarget& target = t.target;
  f.run.picture.data_offset = 77;
  const std::uint8_t row[3] = {1, 2, 3};
  target.put_rows(row, 3);
  target.put_rows(row, 3);
  target.end(work_raster_end(target.request().picture, 3, 4));
  EXPECT_EQ(f.run.picture.line_length, 3);
  EXPECT_EQ(f.run.picture.bits_per_sample, 4);
  EXPECT_TRUE(f.run.picture.grey);
  EXPECT_EQ(f.run.picture.data_offset, 0);
  EXPECT_TRUE(f.run.temps.made(kWorkRasterName));
  EXPECT_EQ(f.run.input.path(), f.run.temps.path_of(kWorkRasterName));
  EXPECT_EQ(file_size(f.run, f.run.input), 6);
}

// Rows reach the work file a block at a time, in order or placed, whatever the order they
// come in: the file holds each row where it belongs. Rows of 1000 bytes fill no block
// exactly, so runs of placed rows meet the ends of blocks at every turn.
TEST(PictureInput, RowsInAnyOrderStandWhereTheyBelong) {
  constexpr std::uint32_t kRows = 300;
  constexpr std::size_t kLength = 1000;
  std::vector<std::uint32_t> bottom_up, interlaced, scattered;
  for (std::uint32_t y = kRows; y-- > 0;) bottom_up.push_back(y);
  for (std::uint32_t start : {0u, 4u, 2u, 1u})
    for (std::uint32_t y = start; y < kRows; y += start == 0 ? 8 : start * 2) interlaced.push_back(y);
  for (std::uint32_t y = 0; y < kRows; ++y) scattered.push_back((y * 7919) % kRows);
  const struct {
    const char* name;
    std::vector<std::uint32_t> order;  // empty: every row with put_rows, in order
  } cases[] = {{"in order", {}}, {"bottom up", bottom_up}, {"interlaced", interlaced}, {"scattered", scattered}};
  // Rows first to first + n - 1, one after another.
  auto rows_of = [](std::uint32_t first, std::uint32_t n) {
    std::vector<std::uint8_t> rows(n * kLength);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>((first + i / kLength) * 31 + i % kLength);
    return rows;
  };
  const std::vector<std::uint8_t> expected = rows_of(0, kRows);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkRasterTarget t;
    ConversionTarget& target = t.target;
    if (c.order.empty()) {
      // Pieces of one row to several blocks at once.
      for (std::uint32_t y = 0; y < kRows;) {
        const std::uint32_t n = std::min(kRows - y, y % 3 == 0 ? 1u : 70u);
        target.put_rows(rows_of(y, n).data(), n * kLength);
        y += n;
      }
    } else {
      for (std::uint32_t y : c.order) target.put_row_at(y, rows_of(y, 1).data(), kLength);
    }
    target.end(work_raster_end(target.request().picture, kLength, 8));
    EXPECT_TRUE(read_file(t.f.run.temps.path_of(kWorkRasterName)) == expected) << "the work file differs";
  }
}

TEST(PictureInput, OneBitHandOverKeepsTheGreyOfTheCommandLine) {
  WorkRasterTarget t;
  t.target.end(work_raster_end(t.target.request().picture, 1, 1));
  EXPECT_FALSE(t.f.run.picture.grey);
}

// Runs `decode` as the reader of the file `name`; the exit status (0 when the run went on)
// and what was written.
std::pair<int, std::string> read_with(const std::string& name, Decoder decode) {
  Fixture f;
  f.run.settings.input_path = name;
  EXPECT_EQ(f.run.input.open_read(name), 0);
  int status = 0;
  try {
    read_picture(f.run, decode);
  } catch (const ProgramEnd& end) {
    status = end.exit_status;
  }
  return {status, f.console.captured()};
}

TEST(PictureInput, TheProblemOfAReaderEndsTheRunAsItSays) {
  ScratchDir dir;
  write_text("pic.x", "abc");
  const struct {
    const char* name;
    Decoder decode;
    int exit_status;
    std::string console;
  } cases[] = {
      {"refusal",
       +[](ByteSource&, PictureTarget&) {
         return PictureProblem::refusal(std::vector<std::string>{"What a bad joke!", "Go"});
       },
       1, "What a bad joke!\nGo\n"},
      {"silent", +[](ByteSource&, PictureTarget&) { return PictureProblem::silent_refusal(); }, 1, ""},
      {"damaged", +[](ByteSource&, PictureTarget&) { return PictureProblem::damaged("broken\x1b"); }, 1,
       "kalmosa: pic.x: broken\\x1b\n"},
      {"ended early", +[](ByteSource&, PictureTarget&) { return PictureProblem::ended_early(); }, kCodeReadPastEnd,
       "I/O error 100 on file pic.x, program aborted\n"},
      {"nothing read", +[](ByteSource&, PictureTarget&) { return PictureProblem{}; }, 1,
       "kalmosa: pic.x: no picture in the file\n"},
      {"in place", +[](ByteSource&, PictureTarget& target) {
         PictureEnd end;
         end.in_place = true;
         end.picture.data_offset = 2;
         target.end(end);
         return PictureProblem{};
       },
       0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [status, console] = read_with("pic.x", c.decode);
    EXPECT_EQ(status, c.exit_status);
    EXPECT_EQ(console, c.console);
  }
}

// A read that fails is the I/O stop with its code, whatever the reader made of it: the
// memory of the process itself, whose first page is never mapped, cannot be read there.
TEST(PictureInput, AFailedReadIsTheIoStop) {
  const std::string file = "/proc/self/mem";
  Fixture probe;
  if (probe.run.input.open_read(file) != 0) GTEST_SKIP() << file << " cannot be opened here";
  std::uint8_t byte = 0;
  std::size_t got = 0;
  const int code = probe.run.input.read(&byte, 1, got);
  probe.run.input.close();
  if (code == 0) GTEST_SKIP() << file << " reads here";
  const auto [status, console] = read_with(file, +[](ByteSource& source, PictureTarget&) {
    std::uint8_t b = 0;
    source.read(&b, 1);
    return PictureProblem::damaged("not a picture");
  });
  const std::string report = "I/O error " + std::to_string(code) + " on file " + file + ", program aborted\n";
  EXPECT_EQ(status, code);
  EXPECT_EQ(console, report);
  // A reader stops at the failed read itself, not at the end of the file it seems to be.
  const auto [gif_status, gif_console] = read_with(file, decode_gif);
  EXPECT_EQ(gif_status, code);
  EXPECT_EQ(gif_console, "Decoding GIF file\n" + report);
}

}  // namespace
}  // namespace kalmosa::testing
