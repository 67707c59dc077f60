// The conversion's side of the readers: the input file as a byte source, the picture target
// that writes the work raster or hands over the input, and the refusal of a bad file.
#pragma once

#include <memory>
#include <string>

#include "readers/decoders.hpp"
#include "readers/grey_rows.hpp"
#include "readers/tiff_library.hpp"
#include "run/picture_limits.hpp"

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

 private:
  RunState& run_;
  int failure_ = 0;
};

// "kalmosa: <picture>: <problem>", exit 1 (the end of the run removes a work file begun).
[[noreturn]] void refuse_picture(RunState& run, const std::string& problem);

// The conversion's picture target: the work raster in the run's private folder, or the
// picture file left as the input; whichever is handed over becomes the run's raster source.
class ConversionTarget : public PictureTarget {
 public:
  explicit ConversionTarget(RunState& run);
  ~ConversionTarget() override;

  // Creates the work file, announces a reduction and returns the rows that fill it.
  GreyRows& begin(std::uint32_t width, std::uint32_t height, bool bilevel, std::uint32_t decoder_factor) override;
  bool begun() const { return rows_ != nullptr; }
  // The grey rows finished and handed over.
  void hand_over_grey_rows();

  void announce_size(std::uint32_t width, std::uint32_t rows, bool bilevel) override;
  // The run's own folder of temporary rasters, as TMPDIR says.
  std::string scratch_folder() const override;
  void create_raster(Raster raster) override;
  void put_rows(const std::uint8_t* rows, std::size_t length) override;
  void put_row_at(std::uint32_t index, const std::uint8_t* row, std::size_t length) override;
  void set_aspect(std::uint8_t x, std::uint8_t y) override;
  void hand_over(std::int32_t row_length, int bits, HandOver style) override;
  void hand_over_in_place(std::int64_t data_offset) override;

 private:
  RunState& run_;
  std::unique_ptr<GreyRows> rows_;
  std::unique_ptr<InkSoFar> ink_;  // the ink of a black-and-white picture so far
};


using Decoder = std::string (*)(ByteSource& source, PictureTarget& target);

// Reads the run's picture with `decode` into the work file: created once the header is
// read, the reduction announced, the file handed over when the picture is whole and
// refused when it is not.
void read_into_work_file(RunState& run, Decoder decode);

// The same for a decoder that moves about in the file (TIFF).
using SeekingDecoder = std::string (*)(SeekableSource& source, PictureTarget& target);
void read_into_work_file(RunState& run, SeekingDecoder decode);

}  // namespace kalmosa
