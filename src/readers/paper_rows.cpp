/*
 * Turns rows of transparency flags into a one-bit mask, reduced by a whole factor. push() adds the
 * flags to one counter per reduced column, and emit() turns the counters into a mask row when a
 * block of rows is full. finish() must follow the last row: it emits a partial block and brings a
 * started mask to full height. place() bypasses the counters and sets mask bits directly.
 */
#include "readers/paper_rows.hpp"

#include <algorithm>

namespace kalmosa {

PaperRows::PaperRows(std::uint32_t width, std::uint32_t height, std::uint32_t factor, PaperMask& mask)
    : width_(width),
      height_(height),
      factor_(factor),
      out_width_((width + factor - 1) / factor),
      out_rows_((height + factor - 1) / factor),
      mask_(mask),
      counts_(out_width_, 0),
      packed_((out_width_ + 7) / 8, 0) {
  mask_.clear();
}

void PaperRows::push(const std::uint8_t* paper) {
  if (rows_in_ >= height_) return;
  ++rows_in_;
  // A nullptr row still counts towards the block but adds nothing, so no column of that block can
  // reach its full count.
  if (paper != nullptr) {
    block_has_paper_ = true;
    for (std::uint32_t x = 0; x < width_; ++x) counts_[x / factor_] += paper[x] != 0;
  }
  if (++rows_in_block_ == factor_) emit(rows_in_block_);
}

void PaperRows::start_mask() {
  mask_.width = static_cast<std::int32_t>(out_width_);
  mask_.rows = static_cast<std::int32_t>(out_rows_);
  mask_.row_bytes = packed_.size();
  mask_.bits.reserve(std::size_t{out_rows_} * packed_.size());
}

void PaperRows::place(std::uint32_t y, std::uint32_t x0, std::uint32_t dx, const std::uint8_t* paper,
                      std::uint32_t count) {
  if (factor_ != 1 || y >= height_ || paper == nullptr) return;
  for (std::uint32_t i = 0, x = x0; i < count && x < width_; ++i, x += dx) {
    if (paper[i] == 0) continue;
    if (mask_.empty()) {
      start_mask();
      mask_.bits.assign(std::size_t{out_rows_} * packed_.size(), 0);
    }
    // The leftmost pixel has the top bit: with 2 bytes a row, y = 1 and x = 10 give byte 3, bit
    // 0x20.
    std::uint8_t& byte = mask_.bits[std::size_t{y} * packed_.size() + (x >> 3)];
    byte = static_cast<std::uint8_t>(byte | (0x80u >> (x & 7)));
  }
}

void PaperRows::finish() {
  if (rows_in_block_ > 0) emit(rows_in_block_);
  if (!mask_.empty()) mask_.bits.resize(std::size_t{out_rows_} * packed_.size(), 0);
}

void PaperRows::emit(std::uint32_t block_rows) {
  rows_in_block_ = 0;
  const std::uint32_t y = rows_out_++;
  if (!block_has_paper_) return;  // a row of no paper: the mask, if any, is filled with 0 later
  block_has_paper_ = false;
  std::fill(packed_.begin(), packed_.end(), std::uint8_t{0});
  for (std::uint32_t out = 0; out < out_width_; ++out) {
    // The last block may be narrower: width 10 by factor 4 leaves it 2 columns, so over 4 rows it
    // needs a count of 8, not 16.
    const std::uint32_t columns = std::min(factor_, width_ - out * factor_);
    if (counts_[out] == columns * block_rows) packed_[out >> 3] = static_cast<std::uint8_t>(packed_[out >> 3] | (0x80u >> (out & 7)));
  }
  std::fill(counts_.begin(), counts_.end(), 0u);
  if (mask_.empty()) {
    if (std::none_of(packed_.begin(), packed_.end(), [](std::uint8_t b) { return b != 0; })) return;
    start_mask();
  }
  // Rows skipped since the last one stored are filled with 0 first, so that row y lands at its own
  // offset.
  mask_.bits.resize(std::size_t{y} * packed_.size(), 0);
  mask_.bits.insert(mask_.bits.end(), packed_.begin(), packed_.end());
}

}  // namespace kalmosa
