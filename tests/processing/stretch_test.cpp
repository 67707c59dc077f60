// Aspect-ratio stretching of the work file: where rows are inserted, what they hold, and
// which files and flags it leaves behind.
#include <gtest/gtest.h>

#include "driver/driver.hpp"
#include "run/stops.hpp"
#include "processing/processing.hpp"
#include "driver/picture_input.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

// Writes `rows` as the run's work file and stretches it with n = aspect_x.
class StretchRun {
 public:
  // EXPECT is used throughout because gtest's fatal ASSERT macros can't be used in a constructor,
  // so a failed step is reported and the set-up carries on.
  StretchRun(const std::vector<std::uint8_t>& rows, int line_length, int bits, int n) {
    EXPECT_EQ(run.temps.create(run.output, kWorkRasterName), 0);
    EXPECT_EQ(run.output.write(rows.data(), rows.size()), 0);
    run.output.close();
    work_file = run.temps.path_of(kWorkRasterName);
    run.picture.line_length = line_length;
    run.picture.bits_per_sample = static_cast<std::int16_t>(bits);
    run.aspect_x = static_cast<std::uint8_t>(n);
    // The pair n, n + 1 stands for every n rows read becoming n + 1 rows written, which is one
    // inserted row per full group.
    run.aspect_y = static_cast<std::uint8_t>(n + 1);
    // The offset and the record flag start out with values that don't fit the stretched file, so
    // LeavesTheInputOnTheNewFile can tell that the stretching resets both.
    run.picture.data_offset = 5;
    run.picture.cut_records = true;
    EXPECT_EQ(run.input.open_read(work_file), 0);
    // A failing stretch ends by throwing, so its status is kept for the test to compare;
    // exit_status stays 0 when nothing is thrown.
    try {
      stretch_rows(run);
    } catch (const ProgramEnd& end) {
      exit_status = end.exit_status;
    }
    // Only the file is closed here; the tests still ask the input for its path afterwards.
    run.input.close();
    stretched_file = run.temps.path_of(kSecondRasterName);
    output = read_file(stretched_file);
  }

  Console console;
  Environment env{std::map<std::string, std::string>{}};
  // Must stay declared after console and env: members are initialised in declaration order, and
  // the run is built from both.
  RunState run{console, env};
  int exit_status = 0;
  std::string work_file;
  std::string stretched_file;
  std::vector<std::uint8_t> output;
};

// With n = 1 each row is a group of its own, so two rows give three and the middle one is the
// inserted row.
TEST(Stretch, InsertedRowAveragesWhereTheSamplesAllow) {
  struct Case {
    int bits;
    std::vector<std::uint8_t> above, below, inserted;
  };
  // Averages round down: (10 + 15) / 2 gives 12 and (0 + 1) / 2 gives 0. At 4 bits, 0x1A over 0x5F
  // gives (1 + 5) / 2 = 3 and (10 + 15) / 2 = 12, hence 0x3C.
  const Case cases[] = {
      {8, {10, 255, 0}, {15, 254, 1}, {12, 254, 0}},
      {4, {0x1A, 0xF0}, {0x5F, 0xFF}, {0x3C, 0xF7}},  // each nibble on its own
      {1, {0xF0}, {0x0F}, {0xF0}},                    // repeats the row above
      {2, {0x1B}, {0xE4}, {0x1B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    ScratchDir dir;
    std::vector<std::uint8_t> rows = c.above;
    rows.insert(rows.end(), c.below.begin(), c.below.end());
    StretchRun s(rows, static_cast<int>(c.above.size()), c.bits, 1);
    std::vector<std::uint8_t> expected = c.above;
    expected.insert(expected.end(), c.inserted.begin(), c.inserted.end());
    expected.insert(expected.end(), c.below.begin(), c.below.end());
    EXPECT_EQ(s.exit_status, 0);
    EXPECT_EQ(s.output, expected);
  }
}

TEST(Stretch, OneRowAfterEveryGroupButTheLast) {
  ScratchDir dir;
  // Rows 1 to 7 hold 10, 20, ... 70: n = 3 gives 1, 2, 3, avg(3, 4), 4, 5, 6, avg(6, 7), 7.
  std::vector<std::uint8_t> rows;
  for (int i = 1; i <= 7; ++i) rows.push_back(static_cast<std::uint8_t>(10 * i));
  StretchRun s(rows, 1, 8, 3);
  EXPECT_EQ(s.output, (std::vector<std::uint8_t>{10, 20, 30, 35, 40, 50, 60, 65, 70}));
  EXPECT_EQ(s.console.captured(), "Stretching the picture because of odd aspect ratio\n");
}

TEST(Stretch, RowCounts) {
  struct Case {
    int rows, n, stretched;
  };
  // The count is rows + (rows - 1) / n in whole numbers: 350 rows with n = 3 gain 349 / 3 = 116
  // and become 466. Three rows with n = 3 gain none, as no row follows the group; a fourth row
  // brings the first insertion.
  const Case cases[] = {{350, 3, 466}, {200, 5, 239}, {3, 3, 3}, {4, 3, 5}, {1, 5, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    ScratchDir dir;
    StretchRun s(std::vector<std::uint8_t>(static_cast<std::size_t>(c.rows) * 2, 0x5A), 2, 4, c.n);
    EXPECT_EQ(s.output.size(), static_cast<std::size_t>(c.stretched) * 2);
  }
}

TEST(Stretch, LeavesTheInputOnTheNewFile) {
  ScratchDir dir;
  // Twelve bytes are four rows of three; one row goes in after the third, so five rows or 15 bytes
  // come out.
  StretchRun s(std::vector<std::uint8_t>(12, 1), 3, 8, 3);
  EXPECT_EQ(s.exit_status, 0);
  EXPECT_FALSE(file_exists(s.work_file));
  EXPECT_FALSE(s.run.temps.made(kWorkRasterName));
  EXPECT_TRUE(s.run.temps.made(kSecondRasterName));
  EXPECT_EQ(s.run.temp_name, s.stretched_file);
  EXPECT_EQ(s.run.input.path(), s.stretched_file);
  EXPECT_EQ(s.run.picture.data_offset, 0);
  EXPECT_FALSE(s.run.picture.cut_records);
  EXPECT_EQ(s.output.size(), 15u);
}

TEST(Stretch, ShortLastRowIsAnIoFailure) {
  ScratchDir dir;
  // Seven bytes at three per row leave a third row of a single byte, and the message must name the
  // file being read, not the one being written.
  StretchRun s(std::vector<std::uint8_t>(7, 1), 3, 8, 3);
  EXPECT_EQ(s.exit_status, kCodeReadPastEnd);
  EXPECT_NE(s.console.captured().find("I/O error 100 on file " + s.work_file), std::string::npos);
}

TEST(Stretch, HandOverStretchesOnlyForATallPixelPair) {
  struct Case {
    std::uint8_t aspect_x, aspect_y;
    bool stretch_ega;
    std::size_t bytes;
  };
  // An aspect pair 0, 1 would put a row before the first one and none after: no stretching.
  const Case cases[] = {{3, 4, true, 5}, {3, 4, false, 4}, {0, 1, true, 4}, {5, 7, true, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.aspect_x} << "," << int{c.aspect_y} << "," << c.stretch_ega);
    ScratchDir dir;
    write_text("picture", "");
    Console console;
    Environment env{std::map<std::string, std::string>{}};
    RunState run(console, env);
    run.settings.stretch_ega = c.stretch_ega;
    ASSERT_EQ(run.input.open_read("picture"), 0);
    // The rows and the aspect pair reach the run through the conversion target here, not by
    // setting its fields as StretchRun does, so end() has to come before stretch_tall_pixels.
    ConversionTarget target(run);
    target.make_raster(Raster::work);
    for (std::uint8_t row = 1; row <= 4; ++row) target.put_rows(&row, 1);
    PictureEnd end = work_raster_end(target.request().picture, 1, 8);
    end.aspect = {c.aspect_x, c.aspect_y};
    target.end(end);
    stretch_tall_pixels(run);
    // Each row is one byte, so the size counts rows: 3, 4 turns four into five. The opened picture
    // is empty, so even an unstretched size of 4 shows that the input has moved on to the raster.
    EXPECT_EQ(file_size(run, run.input), static_cast<std::int64_t>(c.bytes));
  }
}

}  // namespace
}  // namespace kalmosa::testing
