// What every reader fills: a picture target. The PNG, JPEG and netpbm decoders give it
// full-resolution grey rows; the readers of the older formats give it work-raster rows
// they have packed themselves, or leave the picture file as the raster source. The target,
// not the reader, makes the work raster, writes it and hands it over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "readers/grey_rows.hpp"

namespace kalmosa {

// Which raster a reader writes.
enum class Raster {
  work_file,   // "pcxtemp.tmp"
  shrunk_cut,  // "giftemp.tmp": a CUT picture shrunk to its aspect
};

enum class HandOver {
  standard,            // a picture made for a screen with tall pixels is stretched next
  without_stretching,  // the BMP reader never stretches
  shrunk_cut,          // the shrunk CUT raster, 8-bit samples
};

class PictureTarget {
 public:
  virtual ~PictureTarget() = default;

  // Grey rows. Called once the header has been read; the rows go to the GreyRows returned.
  // `decoder_factor` above 1 says that the decoder has reduced the picture itself, by
  // that factor, to the width and height given.
  virtual GreyRows& begin(std::uint32_t width, std::uint32_t height, bool bilevel, std::uint32_t decoder_factor) = 0;
  // The folder where a decoder keeps a scratch file of its own (the passes of an interlaced
  // picture); empty for the system's.
  virtual std::string scratch_folder() const { return {}; }

  // The size of the work raster as the header gives it, before any row: a size that meets
  // a refusal whatever the content (too many fonts, too long halftone rows) ends the run here.
  virtual void announce_size(std::uint32_t width, std::uint32_t rows, bool bilevel) = 0;

  // Work-raster rows. The raster is made, empty, where the reader asks for it: its
  // format's order of messages and file operations says where.
  virtual void create_raster(Raster raster) = 0;
  // `length` bytes of whole rows, after those put so far.
  virtual void put_rows(const std::uint8_t* rows, std::size_t length) = 0;
  // The row of `length` bytes that stands at row `index`, for rows that arrive out of order.
  virtual void put_row_at(std::uint32_t index, const std::uint8_t* row, std::size_t length) = 0;
  // The pixel aspect of the screen the picture was made for (n, n + 1: pixels taller than wide).
  virtual void set_aspect(std::uint8_t x, std::uint8_t y) = 0;
  // The finished raster becomes the raster source: rows of `row_length` bytes, `bits` per
  // sample (0 keeps bits_per_sample and grey as they are).
  virtual void hand_over(std::int32_t row_length, int bits, HandOver style) = 0;

  // The picture file itself stays the raster source, its first row at `data_offset`.
  virtual void hand_over_in_place(std::int64_t data_offset) = 0;
};

}  // namespace kalmosa
