// The CUT reader: the records read in place with -en, the shrinking by 5/7 into
// "giftemp.tmp", the packets of a record and the refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/formats.hpp"
#include "readers/tiff_cut_test_support.hpp"

namespace kalmosa::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lays out a whole CUT file: width and row count as 16-bit low-byte-first numbers, two zero bytes,
// then each record behind its own 16-bit length. The row count is taken from the number of
// records, so a test that wants a header that disagrees with the data has to patch bytes 2 and 3
// afterwards.
Bytes cut_file(int width, const std::vector<Bytes>& records) {
  const int rows = static_cast<int>(records.size());
  Bytes file = {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
                static_cast<std::uint8_t>(rows), static_cast<std::uint8_t>(rows >> 8), 0, 0};
  for (const Bytes& r : records) {
    file.push_back(static_cast<std::uint8_t>(r.size()));
    file.push_back(static_cast<std::uint8_t>(r.size() >> 8));
    file.insert(file.end(), r.begin(), r.end());
  }
  return file;
}

// One literal packet and the 0 that ends a row.
Bytes literal_record(const Bytes& samples) {
  // The two extra bytes are the count in front and the closing 0, which the zero fill already
  // supplies. The count must stay below 0x80, because a set top bit marks a repeat packet; callers
  // therefore pass at most 127 samples.
  Bytes r(samples.size() + 2, 0);
  r[0] = static_cast<std::uint8_t>(samples.size());
  std::copy(samples.begin(), samples.end(), r.begin() + 1);
  return r;
}

// The sum is formed as int, so it can't wrap at 255, and the division rounds down: 20 and 31 give
// 25. `b` must be at least as long as `a`.
Bytes average(const Bytes& a, const Bytes& b) {
  Bytes r;
  for (std::size_t i = 0; i < a.size(); ++i) r.push_back(static_cast<std::uint8_t>((a[i] + b[i]) / 2));
  return r;
}

// Joins rows without padding, as the shrunk raster holds them.
Bytes concat(const std::vector<Bytes>& rows) {
  Bytes all;
  for (const Bytes& r : rows) all.insert(all.end(), r.begin(), r.end());
  return all;
}

// Groups of 3 and 4 rows taken in turn; the last two of each group are averaged.
TEST(CutReader, ShrinksTenRowsToSeven) {
  ScratchDir dir;
  std::vector<Bytes> rows;
  // The second column is odd in odd rows, so each averaged pair has an odd sum there and shows the
  // rounding. The constant 200 sums to 400, which would expose 8-bit arithmetic.
  for (int r = 1; r <= 10; ++r)
    rows.push_back({static_cast<std::uint8_t>(r * 10), static_cast<std::uint8_t>(r * 10 + r % 2), 200});
  std::vector<Bytes> records;
  for (const Bytes& r : rows) records.push_back(literal_record(r));
  write_file("pic.cut", cut_file(3, records));

  Fixture f;
  prepare_conversion(f.run, {"pic.cut"});
  const PictureInfo& p = f.run.picture;
  EXPECT_EQ(f.console.captured(), "Shrinking the CUT picture because of odd aspect ratio\n");
  const std::string shrunk = f.run.temps.path_of(kSecondRasterName);
  // Ten rows fall into groups of 3, 4 and 3, which leave 2, 3 and 2 rows, 7 in all.
  EXPECT_EQ(read_file(shrunk), concat({rows[0], average(rows[1], rows[2]), rows[3], rows[4],
                                       average(rows[5], rows[6]), rows[7], average(rows[8], rows[9])}));
  EXPECT_EQ(f.run.input.path(), shrunk);
  EXPECT_TRUE(f.run.temps.made(kSecondRasterName));
  EXPECT_FALSE(f.run.temps.made(kWorkRasterName));
  EXPECT_EQ(f.run.temp_name, shrunk);
  // The input is now a plain raster without header or length words, hence offset 0 and lines as
  // long as the width.
  EXPECT_FALSE(p.cut_records);
  EXPECT_EQ(p.data_offset, 0);
  EXPECT_EQ(p.line_length, 3);
  EXPECT_EQ(p.width, 3);
  EXPECT_EQ(p.rows, 7);
  EXPECT_EQ(p.bits_per_sample, 8);
  EXPECT_TRUE(p.grey);
}

// A repeat packet, a literal packet, samples beyond the width that are ignored, and the
// next row starting at the next record.
TEST(CutReader, PacketsReadInPlaceOrShrunk) {
  // 0x83 0x40 repeats 0x40 three times and 0x02 copies two samples, which fills the width of 5;
  // the two 0x99 after them must be dropped.
  const Bytes first = {0x83, 0x40, 0x02, 0x10, 0x20, 0x82, 0x99, 0x00};
  const std::vector<Bytes> records = {first, literal_record({1, 2, 3, 4, 5}), {0x85, 0x07, 0x00}};
  const Bytes rows[] = {{0x40, 0x40, 0x40, 0x10, 0x20}, {1, 2, 3, 4, 5}, {7, 7, 7, 7, 7}};

  ScratchDir dir;
  write_file("pic.cut", cut_file(5, records));
  {
    Fixture f;
    prepare_conversion(f.run, {"-en", "pic.cut"});
    const PictureInfo& p = f.run.picture;
    EXPECT_EQ(f.console.captured(), "");
    EXPECT_FALSE(f.run.temps.made(kSecondRasterName));
    EXPECT_EQ(f.run.input.path(), "pic.cut");
    EXPECT_TRUE(p.cut_records);
    // Six header bytes and the first record's length word come before its data.
    EXPECT_EQ(p.data_offset, 8);
    // The block includes the length word of the following record: 8 + 2 = 10.
    EXPECT_EQ(p.first_record_length, static_cast<std::int32_t>(first.size()) + 2);
    EXPECT_EQ(p.width, 5);
    EXPECT_EQ(p.rows, 3);
    EXPECT_EQ(p.bits_per_sample, 8);
    EXPECT_TRUE(p.grey);
    EXPECT_EQ(p.max_grey, 15);
    EXPECT_EQ(raster_samples(f.run, 8), concat({rows[0], rows[1], rows[2]}));
  }
  {
    Fixture f;
    prepare_conversion(f.run, {"pic.cut"});
    // Three rows make one group, so two remain; the second begins with (1 + 7) / 2 = 4.
    EXPECT_EQ(read_file(f.run.temps.path_of(kSecondRasterName)), concat({rows[0], average(rows[1], rows[2])}));
  }
}

TEST(CutReader, FixtureReadsAsItsPicture) {
  const Pnm reference = read_pnm(source_path("tests/fixtures/tiff/pattern.pgm"));
  Fixture f;
  // With -en no rows are averaged, so the samples can be compared one for one with the reference.
  prepare_conversion(f.run, {"-en", source_path("fuzz/corpus/cut/pattern.cut")});
  EXPECT_EQ(f.run.picture.width, reference.width);
  EXPECT_EQ(f.run.picture.rows, reference.height);
  EXPECT_EQ(raster_samples(f.run, 8), reference.samples);
}

TEST(CutReader, Refusals) {
  struct Case {
    Bytes file;
    const char* message;
  };
  // A record of 2999 bytes is a block of 3001 with the next length word.
  const Case cases[] = {
      {{0x10, 0x00, 0x10, 0x00, 0, 0, 4}, "CUT file too small!"},
      {cut_file(3001, {literal_record({1})}), "File not processable, width > 3000 bytes"},
      {cut_file(0, {literal_record({1})}), "Width not correct!"},
      {cut_file(2, {Bytes(2999, 0)}), "kalmosa: CUT record longer than 3000 bytes, file not processable"},
      {cut_file(2, {literal_record({1, 2}), Bytes(2999, 0)}),
       "kalmosa: CUT record longer than 3000 bytes, file not processable"},
  };
  // A header that promises many more rows than the file holds.
  Bytes short_file = cut_file(3000, {literal_record({1, 2})});
  // The count becomes 65535 with a single record present. The width of 3000 is just within the
  // limit, so the refusal comes from the missing rows.
  short_file[2] = short_file[3] = 0xFF;
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({short_file, "kalmosa: File too short: bitmap ends after 1 of 65535 rows!"});
  for (const Case& c : all) {
    SCOPED_TRACE(c.message);
    ScratchDir dir;
    write_file("pic.cut", c.file);
    // TMPDIR points at the scratch folder so that the check for leftovers below looks where
    // temporary files would be made.
    RunResult result = run_in_process({"pic.cut"}, {{"TMPDIR", dir.path()}});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find(std::string(c.message) + "\n"), std::string::npos) << result.output;
    // Nothing written before the refusal stays behind.
    EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
  }
}

}  // namespace
}  // namespace kalmosa::testing
