// How a reader stops inside its loops: the problem it finds is thrown, and its decode function
// catches it and returns it, so that nothing after the point where it was found is read,
// written or said. The picture's bytes come through a StoppingSource, which stops the reader
// at a failed read and where bytes that must be there are missing.
#pragma once

#include <cstdint>
#include <utility>

#include "readers/picture_problem.hpp"
#include "run/byte_reader.hpp"
#include "run/work_raster.hpp"

namespace kalmosa {

struct ReaderStop {
  PictureProblem problem;
};

[[noreturn]] inline void stop_reading(PictureProblem problem) { throw ReaderStop{std::move(problem)}; }

// A row longer than the row buffers is refused.
inline void check_row_bytes(std::int64_t row_bytes) {
  if (row_bytes > kRowBufferBytes) stop_reading(PictureProblem::refusal(row_too_long_refusal()));
}

// Runs `read`; the problem it stopped with, or none.
template <typename Read>
PictureProblem read_until_stopped(Read read) {
  try {
    read();
  } catch (ReaderStop& stop) {
    return std::move(stop.problem);
  }
  return {};
}

// The source a reader is given, as the reader takes it: a failed read, seek or size stops it
// as unreadable, missing bytes that must be there as ended early.
class StoppingSource final : public SeekableSource {
 public:
  explicit StoppingSource(ByteSource& source) : source_(source), seekable_(nullptr) {}
  explicit StoppingSource(SeekableSource& source) : source_(source), seekable_(&source) {}

  std::size_t read(std::uint8_t* dest, std::size_t n) override {
    const std::size_t got = source_.read(dest, n);
    // A read that failed gave less than it was asked for.
    if (got < n && source_.failed()) stop_reading(PictureProblem::unreadable());
    return got;
  }
  [[noreturn]] void ended_early() override { stop_reading(PictureProblem::ended_early()); }
  // A source that cannot seek cannot be moved about in, nor measured.
  bool seek(std::uint64_t position) override {
    if (seekable_ == nullptr || !seekable_->seek(position)) stop_reading(PictureProblem::unreadable());
    return true;
  }
  std::uint64_t size() override {
    if (seekable_ == nullptr) stop_reading(PictureProblem::unreadable());
    const std::uint64_t bytes = seekable_->size();
    if (seekable_->failed()) stop_reading(PictureProblem::unreadable());
    return bytes;
  }

 private:
  ByteSource& source_;
  SeekableSource* seekable_;
};

}  // namespace kalmosa
