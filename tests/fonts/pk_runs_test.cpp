// The run census against the list written out entry by entry: the list's length and, for
// every dyn_f, the nybbles the packer's own entry encoding takes; the word-at-a-time entry
// count and repeated rows against the census and a byte-by-byte comparison of the rows;
// and the raw bit stream.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "fonts/font_work.hpp"
#include "fonts/pk_packing.hpp"
#include "fonts/pk_runs.hpp"
#include "fonts/pk_test_font.hpp"

namespace kalmosa::testing {
namespace {

struct TestRaster {
  std::int64_t width = 0, height = 0, stride = 0;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint16_t> row_entries;  // one per row and a closing 0

  bool pixel(std::int64_t x, std::int64_t y) const { return (bytes[y * stride + x / 8] >> (7 - x % 8)) & 1; }
  RasterView view() const { return {bytes.data(), width, height, stride}; }
};

// Rows of random runs with mean length `mean`; every group of `group` rows repeats its
// first row, and the row entries say so unless the row has one colour only (as the packer
// gives no repeat count to such rows). The padding beyond the width is random too, unless
// `clean` (as in the raster buffer); `stride` 0 is the packer's. One row in `plain` (if
// not 0) is all white or all black.
TestRaster random_raster(std::mt19937& rng, std::int64_t width, std::int64_t height, int mean, int group,
                         bool clean = false, std::int64_t stride = 0, int plain = 0) {
  TestRaster r;
  r.width = width;
  r.height = height;
  r.stride = stride != 0 ? stride : (width + 31) / 32 * 4;
  r.bytes.resize(static_cast<std::size_t>(r.stride * height));
  for (auto& b : r.bytes) b = clean ? 0 : static_cast<std::uint8_t>(rng());
  bool black = rng() % 2 == 0;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      if (rng() % mean == 0) black = !black;
      if (plain != 0 && y % plain == plain - 1) black = y / plain % 2 == 1;
      std::uint8_t& b = r.bytes[y * r.stride + x / 8];
      const auto bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
      b = black ? (b | bit) : (b & ~bit);
    }
  }
  r.row_entries.assign(static_cast<std::size_t>(height) + 1, 0);
  for (std::int64_t y = 0; y + group <= height && group > 1; y += group) {
    for (std::int64_t k = 1; k < group; ++k)
      std::copy_n(r.bytes.begin() + y * r.stride, r.stride, r.bytes.begin() + (y + k) * r.stride);
    bool both = false;
    for (std::int64_t x = 1; x < width; ++x) both = both || r.pixel(x, y) != r.pixel(0, y);
    if (both) r.row_entries[y] = static_cast<std::uint16_t>(group - 1);
  }
  return r;
}

// The list pixel by pixel: runs from white, each repeat count after the first run that
// ends in its group's row.
std::vector<std::int32_t> reference_list(const TestRaster& r) {
  std::vector<std::int32_t> list;
  bool black = false;
  std::int32_t count = 0, pending = 0;
  for (std::int64_t e = 0; e < r.height;) {
    const std::int32_t repeat = r.row_entries[e];
    if (repeat > 0) pending = repeat;
    const std::int64_t y = e + repeat;
    e += repeat + 1;
    for (std::int64_t x = 0; x < r.width; ++x) {
      if (r.pixel(x, y) == black) {
        ++count;
        continue;
      }
      list.push_back(count);
      if (pending > 0) list.push_back(-pending), pending = 0;
      count = 1;
      black = !black;
    }
  }
  list.push_back(count);
  return list;
}

std::int64_t nybbles_at(const std::vector<std::int32_t>& list, int dyn_f) {
  TestConversion t(300);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (!(i == 0 && list[0] == 0)) put_run_entry(t.run, t.fw, list[i], dyn_f);
  return static_cast<std::int64_t>(2 * t.fw.pk.position) + (t.fw.pk.nybble_pending ? 1 : 0);
}

TEST(PkRunCensus, MatchesTheListEncodedEntryByEntry) {
  std::mt19937 rng(15);
  struct Case {
    std::int64_t width, height;
    int mean, group;
  };
  // Short runs of halftones, medium runs, runs past 208 and past 32767, repeated rows,
  // widths off and on whole bytes and words.
  const Case cases[] = {{144, 150, 2, 1}, {13, 40, 3, 2},  {65, 30, 20, 3},  {200, 200, 400, 1},
                        {1, 90, 5, 1},    {64, 64, 9, 4},  {250, 250, 60000, 1}, {37, 11, 1, 1}};
  int stops = 0;
  for (const Case& c : cases) {
    const TestRaster r = random_raster(rng, c.width, c.height, c.mean, c.group);
    RunCensus census;
    take_run_census(r.view(), r.row_entries.data(), census, std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(census.stopped);
    const std::vector<std::int32_t> list = reference_list(r);
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " mean " << c.mean);
    EXPECT_EQ(census.entries, static_cast<std::int64_t>(list.size()));
    std::int64_t cost = census.cost;
    for (int dyn_f = 0; dyn_f <= 13; ++dyn_f) {
      if (dyn_f > 0) cost += census.change[dyn_f];
      EXPECT_EQ(cost, nybbles_at(list, dyn_f)) << "dyn_f " << dyn_f;
    }
    int long_runs = 0;
    for (std::int32_t j : list) long_runs += j > 32767;
    EXPECT_EQ(census.long_runs, long_runs);

    // Stopped at twice the raw size, the census only ever gives up on lists that no dyn_f
    // packs below the raw bitmap.
    const std::int64_t raw_size = (c.width * c.height + 7) / 8;
    RunCensus stopped;
    take_run_census(r.view(), r.row_entries.data(), stopped, 2 * raw_size + 1);
    if (stopped.stopped) {
      ++stops;
      std::int64_t best = census.cost, at = census.cost;
      for (int dyn_f = 1; dyn_f <= 13; ++dyn_f) best = std::min(best, at += census.change[dyn_f]);
      EXPECT_GT((best + 1) / 2, raw_size);
    } else {
      EXPECT_EQ(stopped.entries, census.entries);
    }
  }
  EXPECT_GT(stops, 0);  // the halftone-like cases stop
}

// The packer's repeated rows, compared byte by byte: the bytes that hold pixels, all white
// when they are all 0, all black when every pixel is set and the bits after the width are
// clear.
std::vector<std::uint16_t> reference_row_entries(const TestRaster& r) {
  const std::int64_t used = (r.width + 7) / 8;
  const auto last_black = static_cast<std::uint8_t>(256 - (1 << (7 - (r.width + 7) % 8)));
  auto one_colour = [&](const std::uint8_t* row) {
    bool white = true, black = true;
    for (std::int64_t b = 0; b < used; ++b) {
      white = white && row[b] == 0;
      black = black && row[b] == (b + 1 == used ? last_black : 0xFF);
    }
    return white || black;
  };
  std::vector<std::uint16_t> marks(static_cast<std::size_t>(r.height) + 1, 0);
  for (std::int64_t i = 0; i + 1 < r.height; ++i) {
    const std::uint8_t* row = r.bytes.data() + i * r.stride;
    marks[i] = !one_colour(row) && std::memcmp(row, row + r.stride, static_cast<std::size_t>(used)) == 0;
  }
  // In place: the entries of the repeated rows keep their marks, which nothing reads.
  for (std::int64_t i = 0; i < r.height;) {
    std::int64_t j = i;
    while (marks[j] == 1) ++j;
    marks[i] = static_cast<std::uint16_t>(j - i);
    i = j + 1;
  }
  return marks;
}

// The word-at-a-time count that decides a raw bitmap before the census, finding the
// repeated rows on its way: the census, with the repeated rows the packer finds, stops at
// a limit exactly when the count passes it, for limits on both sides of the count; and
// those repeated rows are the ones a byte-by-byte comparison finds. Rasters with padding
// random or clean, rows all white or all black among them, strides of the packer's and
// narrower ones.
TEST(PkRunCensus, EntryCountDecidesWhereTheCensusStops) {
  std::mt19937 rng(17);
  struct Case {
    std::int64_t width, height;
    int mean, group;
    bool clean = false;
    std::int64_t stride = 0;
    int plain = 0;
  };
  const Case cases[] = {{144, 150, 2, 1},       {144, 150, 3, 2},         {13, 40, 1, 1},
                        {65, 30, 20, 3},        {64, 64, 2, 4},           {1, 90, 2, 1},
                        {127, 33, 4, 1},        {250, 250, 60000, 1},     {200, 9, 1, 3},
                        {144, 150, 2, 3, true, 0, 4}, {144, 60, 5, 2, false, 0, 3}, {16, 80, 3, 2, true, 0, 2},
                        {61, 50, 4, 3, true, 8, 5},   {61, 50, 4, 3, false, 8, 5},  {37, 45, 3, 2, true, 5, 3},
                        {100, 40, 9, 4, true, 13, 2}, {8, 64, 2, 2, true, 1, 3},    {70, 60, 7, 5, true, 0, 6}};
  for (const Case& c : cases) {
    const TestRaster r = random_raster(rng, c.width, c.height, c.mean, c.group, c.clean, c.stride, c.plain);
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " mean " << c.mean << " stride "
                                      << r.stride << (c.clean ? " clean" : ""));
    std::vector<std::uint16_t> entries(static_cast<std::size_t>(c.height) + 1, 7);
    find_repeated_rows(r.view(), entries.data());
    EXPECT_EQ(entries, reference_row_entries(r));
    RunCensus full;
    take_run_census(r.view(), entries.data(), full, std::numeric_limits<std::int64_t>::max());
    const std::int64_t all = count_list_entries(r.view(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(all, full.entries - 1);  // the census closes the last run after the rows
    const std::int64_t raw_size = (c.width * c.height + 7) / 8;
    for (std::int64_t limit : {std::int64_t{0}, all / 3, all - c.width, all - 1, all, all + 1, 2 * raw_size + 1}) {
      if (limit < 0) continue;
      RunCensus census;
      take_run_census(r.view(), entries.data(), census, limit);
      EXPECT_EQ(count_list_entries(r.view(), limit) > limit, census.stopped) << "limit " << limit;
    }
  }
}

TEST(PkRawBitmap, RowsFormOneBitStream) {
  std::mt19937 rng(16);
  for (std::int64_t width : {1, 7, 8, 9, 16, 31, 33, 144}) {
    const TestRaster r = random_raster(rng, width, 7, 2, 1);
    std::vector<std::uint8_t> got(static_cast<std::size_t>((width * 7 + 7) / 8), 0xAA);
    copy_raw_bitmap(r.view(), got.data());
    std::vector<std::uint8_t> want(got.size(), 0);
    std::int64_t n = 0;
    for (std::int64_t y = 0; y < 7; ++y)
      for (std::int64_t x = 0; x < width; ++x, ++n)
        if (r.pixel(x, y)) want[n / 8] |= static_cast<std::uint8_t>(0x80 >> (n % 8));
    EXPECT_EQ(got, want) << "width " << width;
  }
}

}  // namespace
}  // namespace kalmosa::testing
