// The conversion's side of the PNG, JPEG and netpbm readers: their input file as a byte
// source, the work file their GreyRows write, and the refusal of a bad file.
#pragma once

#include <memory>
#include <string>

#include "readers/grey_rows.hpp"

namespace kalmosa {

struct Conversion;

// The picture file the run has open. A failed read is kept and reported by check().
class InputFileSource : public ByteSource {
 public:
  explicit InputFileSource(Conversion& run) : run_(run) {}
  std::size_t read(std::uint8_t* dest, std::size_t n) override;
  // Ends the run with the I/O stop when a read failed.
  void check() const;
  bool failed() const { return failure_ != 0; }

 private:
  Conversion& run_;
  int failure_ = 0;
};

// "kalmosa: <picture>: <problem>", the work file removed if one was begun, exit 1.
[[noreturn]] void refuse_picture(Conversion& run, const std::string& problem);

// The work file of a picture of the given size: created at once, the reduction announced,
// rows written as GreyRows finishes them.
class WorkRaster {
 public:
  // `announced_factor` names the reduction when the decoder has already made it.
  WorkRaster(Conversion& run, std::uint32_t width, std::uint32_t height, bool bilevel,
             std::uint32_t announced_factor = 0);
  GreyRows& rows() { return *rows_; }
  // Finishes the rows and makes the work file the input.
  void hand_over();

 private:
  Conversion& run_;
  std::unique_ptr<GreyRows> rows_;
};

}  // namespace kalmosa
