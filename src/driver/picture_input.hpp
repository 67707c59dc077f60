// The conversion's side of the readers: the picture file as a byte source, the picture target
// that writes the work raster or leaves the picture file as the raster source, and the reading
// of the run's picture by its format's decoder, whose problem ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "readers/decoders.hpp"
#include "run/picture_limits.hpp"

namespace kalmosa {

struct RunState;

// The picture file the run has open. A failed read, seek or size is kept and reported by
// check().
class InputFileSource : public SeekableSource {
 public:
  explicit InputFileSource(RunState& run) : run_(run) {}
  std::size_t read(std::uint8_t* dest, std::size_t n) override;
  bool seek(std::uint64_t position) override;
  std::uint64_t size() override;
  bool failed() const override { return failure_ != 0; }
  // Ends the run with the I/O stop when a read, seek or size failed.
  void check() const;

 private:
  RunState& run_;
  int failure_ = 0;
};

// The conversion's picture target: the rasters in the run's private folder, or the picture
// file left as the input; whichever the reader ends with becomes the run's raster source.
// The rows are written a block (kBlockBytes) at a time: the rows put in order as they fill
// it, and rows placed out of order as far as they lie next to each other in the raster, each
// such run at its place with one write. A file operation that fails and a size or ink that
// the picture cannot escape end the run here, as they happen.
class ConversionTarget : public PictureTarget {
 public:
  explicit ConversionTarget(RunState& run);
  ~ConversionTarget() override;

  bool ended() const { return ended_; }

  const ReaderRequest& request() const override { return request_; }
  void say(std::string_view line) override;
  void note(std::string_view line) override;
  // The run's own folder of temporary rasters, as TMPDIR says.
  std::string scratch_folder() const override;
  void make_raster(Raster raster) override;
  void shape(const PictureShape& shape) override;
  void put_rows(const std::uint8_t* rows, std::size_t length) override;
  void put_row_at(std::uint32_t index, const std::uint8_t* row, std::size_t length) override;
  void end(const PictureEnd& end) override;

 private:
  // Writes the rows of the block, if any.
  void write_block();

  RunState& run_;
  ReaderRequest request_;
  Raster raster_ = Raster::work;
  PictureShape shape_;
  std::unique_ptr<InkSoFar> ink_;  // the ink of a black-and-white picture so far, when watched
  bool ended_ = false;
  // The rows put and not yet written: bytes that follow those written before, or rows placed
  // next to each other, from row first_placed_ on, in one block-aligned stretch of the raster.
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t pending_ = 0;  // bytes in the block
  bool placed_ = false;
  std::uint32_t first_placed_ = 0;
  std::size_t placed_length_ = 0;  // of each placed row
};

// Reads the run's picture, open as the input at its start, with `decode`. When it returns,
// the picture is described and its raster source open; a problem has ended the run as it
// says: a refusal with its lines, a damaged file with "kalmosa: <picture>: <problem>", a read
// that failed or went past the end with the I/O stop.
void read_picture(RunState& run, Decoder decode);

}  // namespace kalmosa
