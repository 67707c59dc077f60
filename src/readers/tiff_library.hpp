// The TIFF pictures the in-place reader does not read right, decoded by libtiff: any
// directory position, strips in any order, tiles, every usual compression, 1 to 16 bits,
// grey, palette, RGB and RGBA. Also the one decision which of the two readers a file goes to.
#pragma once

#include <cstdint>
#include <string>

#include "readers/decoders.hpp"

namespace kalmosa {

// A byte source that libtiff can move about in.
class SeekableSource : public ByteSource {
 public:
  // False when the position cannot be reached.
  virtual bool seek(std::uint64_t position) = 0;
  virtual std::uint64_t size() = 0;
};

// A picture held in memory (fuzzing, tests).
class MemorySource final : public SeekableSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t read(std::uint8_t* dest, std::size_t n) override;
  bool seek(std::uint64_t position) override;
  std::uint64_t size() override { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// True when the in-place reader reads the file as it is: a classic TIFF header (not a
// BigTIFF, not another format), the directory within its first
// buffer, no compression, no tiles, one sample of at most 8 bits, grey or bilevel, the
// bits from the top of each byte, and the strips one after another from the first. A file
// whose directory libtiff cannot read cleanly stays with it too, so that its refusals stay
// as they are. The source is left anywhere.
bool tiff_reads_in_place(SeekableSource& source);

// Decodes the first image of a TIFF file into greys (alpha over white, colour through the
// palette formula, 16-bit samples by their high byte, palette pictures of one bit black
// and white). Returns an empty text when the picture was read whole, else the problem;
// every libtiff error, and every warning that means a part of the picture is lost, is one.
// Transparent pixels are told to the target's paper rows.
std::string decode_tiff_library(SeekableSource& source, PictureTarget& target);

}  // namespace kalmosa
