// The transparent pixels of a picture as its rows are read, reduced as its greys are: a
// reduced pixel is paper only when every pixel of its block is. They go to a PaperMask,
// which stays empty until the first transparent pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "run/paper_mask.hpp"

namespace kalmosa {

class PaperRows {
 public:
  PaperRows(std::uint32_t width, std::uint32_t height, std::uint32_t factor, PaperMask& mask);

  // The next row: one flag a pixel (1: alpha 0), or nullptr when none of its pixels is.
  void push(const std::uint8_t* paper);
  // Pixels x0, x0 + dx, ... of row y of a picture whose rows arrive in pieces (interlaced),
  // `count` flags. Only an unreduced picture keeps them.
  void place(std::uint32_t y, std::uint32_t x0, std::uint32_t dx, const std::uint8_t* paper, std::uint32_t count);
  // The last partial block of rows; the mask then covers every reduced row, or is empty.
  void finish();

 private:
  void emit(std::uint32_t block_rows);
  void start_mask();

  std::uint32_t width_, height_, factor_, out_width_, out_rows_;
  PaperMask& mask_;
  std::vector<std::uint32_t> counts_;  // paper pixels of the block, per reduced column
  std::vector<std::uint8_t> packed_;
  std::uint32_t rows_in_ = 0, rows_in_block_ = 0, rows_out_ = 0;
  bool block_has_paper_ = false;
};

}  // namespace kalmosa
