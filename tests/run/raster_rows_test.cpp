// The sample reader: packed samples of 1 to 8 bits, CUT run-length records, the samples
// of a row taken in bulk against the reader one by one, and the row-by-row reading of the
// raster source into the grey row.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "run/run.hpp"
#include "run/stops.hpp"
#include "processing/grey_analysis.hpp"
#include "run/raster_rows.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

struct RowFixture : testing::TestConversion {

  void put_row(const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), run.input_buffer.begin());
    run.samples.row_length = static_cast<std::int32_t>(bytes.size());
    reset_sample_reader(run);
  }
  std::vector<int> take(int count) {
    std::vector<int> values;
    for (int i = 0; i < count; ++i) values.push_back(read_sample(run));
    return values;
  }
};

TEST(SampleReader, PackedSamplesOfEveryWidth) {
  testing::ScratchDir dir;
  for (int bits = 1; bits <= 8; ++bits) {
    std::vector<int> values;
    for (int i = 0; i < 40; ++i) values.push_back((i * 37 + 11) & ((1 << bits) - 1));
    // Packed from the most significant bit of the first byte on, one bit at a time.
    std::vector<std::uint8_t> row((values.size() * bits + 7) / 8, 0);
    int position = 0;
    for (int v : values)
      for (int b = bits - 1; b >= 0; --b, ++position)
        if ((v >> b) & 1) row[position / 8] |= static_cast<std::uint8_t>(0x80 >> (position % 8));

    RowFixture r;
    r.run.picture.bits_per_sample = static_cast<std::int16_t>(bits);
    r.put_row(row);
    EXPECT_EQ(r.take(40), values) << bits << " bits";

    // The same row through the raster source, taken in bulk; the row after the end of
    // the file, and samples beyond a row, read as 0.
    testing::write_file("pic.raw", row);
    RowFixture f;
    ASSERT_EQ(f.run.input.open_read("pic.raw"), 0);
    f.run.picture.bits_per_sample = static_cast<std::int16_t>(bits);
    f.run.picture.row_bytes = static_cast<std::int32_t>(row.size());
    start_raster_rows(f.run);
    GreyRow grey_row;
    read_grey_row(f.run, grey_row, 48);
    std::vector<int> bulk(grey_row.begin(), grey_row.begin() + 48);
    std::vector<int> expected = values;
    expected.resize(48, 0);
    EXPECT_EQ(bulk, expected) << bits << " bits";
    read_grey_row(f.run, grey_row, 48);
    EXPECT_EQ(std::vector<int>(grey_row.begin(), grey_row.begin() + 48), std::vector<int>(48, 0));
  }
  // Three 3-bit samples: the third takes the last 2 bits of byte 0 and the top bit of byte 1.
  RowFixture r;
  r.run.picture.bits_per_sample = 3;
  r.put_row({0xAB, 0x80});
  EXPECT_EQ(r.take(3), (std::vector<int>{5, 2, 7}));
}

TEST(SampleReader, RunLengthRecords) {
  RowFixture r;
  r.run.picture.cut_records = true;
  r.put_row({3, 10, 20, 30, 131, 40, 2, 50, 60, 0});
  EXPECT_EQ(r.take(8), (std::vector<int>{10, 20, 30, 40, 40, 40, 50, 60}));

  // Malformed records step past their end; what lies beyond reads as 0, however far.
  r.put_row({0, 9});
  std::vector<int> values = r.take(5000);
  EXPECT_EQ(values[0], 9);
  for (std::size_t i = 1; i < values.size(); ++i) ASSERT_EQ(values[i], 0) << i;
  r.put_row({5, 1, 2});
  EXPECT_EQ(r.take(5), (std::vector<int>{1, 2, 0, 0, 0}));
}

// Random rows of every sample size and random records (well made, with control bytes 0 and
// 128, and running past their end), taken in bulk and one by one, for counts short of the
// row and beyond it.
TEST(SampleReader, BulkSamplesAreTheSamplesOneByOne) {
  std::mt19937 rng(38);
  for (int round = 0; round < 400; ++round) {
    const bool records = round % 3 == 0;
    const int bits = 1 + round % 8;
    std::vector<std::uint8_t> row(rng() % 300);
    for (auto& b : row) b = static_cast<std::uint8_t>(rng());
    if (records) {
      // Mostly plain packets, now and then a control byte 0 or 128.
      for (std::size_t at = 0; at < row.size();) {
        const unsigned kind = rng() % 10;
        const unsigned control = kind == 0 ? 0 : kind == 1 ? 128 : kind < 6 ? 1 + rng() % 127 : 129 + rng() % 127;
        row[at] = static_cast<std::uint8_t>(control);
        at += row[at] < 128 ? 1 + row[at] : 2;
      }
    }
    const int count = static_cast<int>(rng() % (records ? 700 : 2600));
    RowFixture a, b;
    for (RowFixture* f : {&a, &b}) {
      f->run.input_buffer.fill(0xEE);  // what lies beyond the row is no sample
      f->run.picture.cut_records = records;
      f->run.picture.bits_per_sample = static_cast<std::int16_t>(records ? 8 : bits);
      f->put_row(row);
    }
    std::vector<std::uint8_t> bulk(static_cast<std::size_t>(count) + 8, 0xA5);
    take_row_samples(a.run, bulk.data(), count);
    bulk.resize(static_cast<std::size_t>(count));
    const std::vector<int> one_by_one = b.take(count);
    ASSERT_EQ(std::vector<int>(bulk.begin(), bulk.end()), one_by_one)
        << (records ? "records" : "packed") << ", " << bits << " bits, " << row.size() << " bytes, " << count;
  }
}

TEST(SampleReader, RecordsReadWithTheLengthThatEndsTheRecordBefore) {
  testing::ScratchDir dir;
  // Header, then records of (length word, data); each block read is the data followed by
  // the next record's length word.
  testing::write_file("pic.cut", {2, 0, 2, 0, 0, 0, 3, 0, 0x83, 0x40, 0x00, 4, 0, 0x02, 0x10, 0x20, 0x00, 0, 0});
  RowFixture r;
  ASSERT_EQ(r.run.input.open_read("pic.cut"), 0);
  r.run.picture.cut_records = true;
  r.run.picture.data_offset = 8;
  r.run.picture.first_record_length = 5;
  start_raster_rows(r.run);
  read_raster_row(r.run);
  EXPECT_EQ(r.run.samples.row_length, 5);
  EXPECT_EQ(r.take(3), (std::vector<int>{0x40, 0x40, 0x40}));
  next_record_length(r.run);
  EXPECT_EQ(r.run.samples.record_length, 6);
  read_raster_row(r.run);
  EXPECT_EQ(r.take(2), (std::vector<int>{0x10, 0x20}));
}

}  // namespace
}  // namespace kalmosa
