// The run list of a character raster counted without being stored: its repeated rows, how
// many list words it takes and what it would cost packed, for every dyn_f at once; and the
// raster copied as one bit stream. Rows are read a 64-bit word at a time. Plain pointers
// and sizes, so that the packer decides between packed and raw before it builds any list.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kalmosa {

struct RasterView {
  const std::uint8_t* data = nullptr;  // the first row; a 1 bit is black
  std::int64_t width = 0;              // pixels of a row
  std::int64_t height = 0;             // rows
  std::int64_t stride = 0;             // bytes from one row to the next
};

struct RunCensus {
  std::int64_t entries = 0;    // list words: run lengths and repeat counts
  int long_runs = 0;           // runs too long for one list word
  std::int64_t cost = 0;       // nybbles at dyn_f 0, the first (empty) white run left out
  std::array<std::int64_t, 14> change{};  // cost change from dyn_f i - 1 to i
  bool stopped = false;        // the count passed its limit and was left unfinished
};

// Counts the runs as the packer lists them: row groups as `row_entries` gives them (the
// count of rows repeating the group's first row; the group is read from its last row),
// alternating runs starting with white and running on from row to row, and one repeat
// count per group that has one. Once more than `entry_limit` entries are counted the census
// stops, marked `stopped`: every entry costs at least one nybble, so a list that long
// cannot beat a raw bitmap of entry_limit / 2 bytes.
void take_run_census(const RasterView& raster, const std::uint16_t* row_entries, RunCensus& census,
                     std::int64_t entry_limit);

// Row entries as the packer gives them, one per row and a closing 0: the first row of each
// group of equal rows gets the number of rows that repeat it (the rows are compared on
// their bytes that hold pixels), so that the run list is built from the group's last row
// alone. Rows all white or all black on those bytes are never repeated: they join the
// runs of the rows around them.
void find_repeated_rows(const RasterView& raster, std::uint16_t* entries);

// The entries the census counts before it closes the last run, with the row groups that
// find_repeated_rows gives, found on the way: the colour changes of the rows it reads (the
// first pixel counted against white) and one repeat count per group that has one. A word
// of pixels at a time, stopping soon after the count passes `limit`. A count above the
// census's entry_limit means the census would stop, so the character is a raw bitmap
// without finding its repeated rows or counting any run.
std::int64_t count_list_entries(const RasterView& raster, std::int64_t limit);

// Adds one list entry (a run length, or a repeat count r as -r) to the cost estimate.
void count_list_entry(std::int32_t entry, RunCensus& census);

// The rows one after the other as one bit stream into `out`, (width * height + 7) / 8
// bytes, the last byte filled with zeros.
void copy_raw_bitmap(const RasterView& raster, std::uint8_t* out);

}  // namespace kalmosa
