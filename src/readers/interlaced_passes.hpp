// The seven passes of an interlaced PNG picture, kept in an unnamed scratch file as they
// arrive and given back as whole rows, top row first, once the last pass is in: a picture
// of any size passes through a few fixed buffers instead of being gathered in memory.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kalmosa {

// Rows and columns of the passes: pass p covers the rows row_start + k * row_step and in
// them the columns column_start + k * column_step.
struct InterlacePass {
  std::uint32_t row_start, row_step, column_start, column_step;
};
inline constexpr std::array<InterlacePass, 7> kInterlacePasses = {
    {{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4}, {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}}};

class InterlacedPasses {
 public:
  // The scratch file goes to `folder` (the run's temporary folder; empty: the system's).
  InterlacedPasses(std::uint32_t width, std::uint32_t height, std::string folder = {});
  ~InterlacedPasses();
  InterlacedPasses(const InterlacedPasses&) = delete;
  InterlacedPasses& operator=(const InterlacedPasses&) = delete;

  // The greys of the next row of pass `pass` (0 to 6), one per column of the pass; the
  // passes come in order, each row by row. False when the scratch file cannot be made or
  // written.
  bool add(int pass, const std::uint8_t* grey, std::uint32_t count);

  // Every row of the picture in turn, `width` greys, to `push`; columns of rows that never
  // came are 0. False when the scratch file cannot be read.
  bool replay(const std::function<void(const std::uint8_t*)>& push);
  // The same one row at a time, for passes replayed beside others: start_replay(), then
  // next_row() for each row into `row` of `width` bytes.
  bool start_replay();
  bool next_row(std::uint8_t* row);

 private:
  struct Stream {
    std::uint64_t next = 0;  // scratch file offset of the bytes after those buffered
    std::uint64_t end = 0;
    std::vector<std::uint8_t> buffer;
    std::size_t at = 0, filled = 0;
  };
  bool flush();
  bool read(Stream& s, std::uint8_t* dest, std::size_t n);

  std::array<Stream, 7> streams_;
  std::vector<std::uint8_t> piece_;
  std::uint32_t replayed_ = 0;  // rows given back

  std::uint32_t width_, height_;
  std::FILE* file_ = nullptr;
  std::string folder_;
  std::uint64_t written_ = 0;  // bytes in the scratch file and the write buffer
  std::vector<std::uint8_t> out_;
  std::array<std::uint64_t, 7> pass_offset_{};
  std::array<std::uint32_t, 7> pass_rows_{};
  std::array<std::uint32_t, 7> pass_width_{};
  bool failed_ = false;
};

}  // namespace kalmosa
