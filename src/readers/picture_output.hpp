// The conversion's side of the PNG, JPEG and netpbm readers: their input file as a byte
// source, the work file their rows go to, and the refusal of a bad file.
#pragma once

#include <memory>
#include <string>

#include "readers/decoders.hpp"
#include "readers/grey_rows.hpp"
#include "readers/tiff_library.hpp"

namespace kalmosa {

struct RunState;

// The picture file the run has open. A failed read is kept and reported by check().
class InputFileSource : public SeekableSource {
 public:
  explicit InputFileSource(RunState& run) : run_(run) {}
  std::size_t read(std::uint8_t* dest, std::size_t n) override;
  bool seek(std::uint64_t position) override;
  std::uint64_t size() override;
  // Ends the run with the I/O stop when a read failed.
  void check() const;
  bool failed() const { return failure_ != 0; }

 private:
  RunState& run_;
  int failure_ = 0;
};

// "kalmosa: <picture>: <problem>", exit 1 (the end of the run removes a work file begun).
[[noreturn]] void refuse_picture(RunState& run, const std::string& problem);

using Decoder = std::string (*)(ByteSource& source, PictureTarget& target);

// Reads the run's picture with `decode` into the work file: created once the header is
// read, the reduction announced, the file handed over when the picture is whole and
// refused when it is not.
void read_into_work_file(RunState& run, Decoder decode);

// The same for a decoder that moves about in the file (TIFF).
using SeekingDecoder = std::string (*)(SeekableSource& source, PictureTarget& target);
void read_into_work_file(RunState& run, SeekingDecoder decode);

}  // namespace kalmosa
