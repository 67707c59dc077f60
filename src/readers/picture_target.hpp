// What every reader fills: a picture target. A reader tells it what it finds in one sequence
// of calls, and sees nothing of the conversion behind it:
//
//   make_raster()              the raster is made, empty, where the format's order of messages
//                              and file operations puts it
//   shape()                    at most once, before the first row: the size the header gives,
//                              for the refusals that no content can escape
//   put_rows(), put_row_at()   the rows, as the raster stores them
//   end()                      once: the raster that becomes the source, and its description
//
// say() and note() write the reader's messages at any point. A picture read in place makes no
// raster and puts no rows: end() is all. Decoders of full-resolution greys reach the target
// through GreyPicture (readers/grey_rows.hpp), which reduces and packs their rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "run/paper_mask.hpp"
#include "run/picture_info.hpp"

namespace kalmosa {

// The pixels a drawing (SVG) of `width` × `height` inches spans, exactly, when it prints at
// the size the conversion asks for without being scaled again: printer pixels for a
// black-and-white drawing, halftone samples for a grey one.
struct DrawingPixels {
  double width = 0;
  double rows = 0;
};
using DrawingScale = std::function<DrawingPixels(double width_inches, double height_inches, bool bilevel)>;

// What the conversion tells a reader before it starts.
struct ReaderRequest {
  std::string picture_name;  // as the messages show it
  // The raster as the command line describes it: what a file leaves unsaid keeps these
  // values (the white bit, the inversion, the bits and grey of a bilevel TIFF).
  PictureInfo picture;
  bool correct_aspect = true;  // -e: a picture made for a screen with tall pixels is corrected
  PaperMask* paper = nullptr;  // where the transparent pixels go; nullptr drops them
  // --keep-orientation: a picture whose file says it is stored turned or mirrored is read
  // as stored, not turned upright.
  bool keep_orientation = false;
  // How a drawing is sized; empty: at its own size at 300 dpi, a grey pixel a cell of 2 × 2.
  DrawingScale drawing_scale;
};

// The rasters a reader can write.
enum class Raster {
  work,    // "pcxtemp.tmp"
  second,  // "giftemp.tmp": the CUT reader's picture shrunk to its aspect
};

// The size of the picture as its header gives it, before any row.
struct PictureShape {
  std::uint32_t width = 0;  // pixels
  std::uint32_t rows = 0;
  bool bilevel = false;  // else 8-bit greys, which are halftoned
  // The rows of a black-and-white picture may be refused as they come, once their ink needs
  // more than 26 fonts (the decoders of greys; the other readers leave that to the division).
  bool refuse_by_ink = false;
  // A drawing, which is drawn at whatever size is asked for: none is too wide to scale.
  bool drawing = false;
};

// The pixel aspect of the screen a picture was made for: n, n + 1 is a pixel taller than wide.
struct PixelAspect {
  std::uint8_t x = 0;
  std::uint8_t y = 0;
};

// How a reader hands its picture over.
struct PictureEnd {
  // The picture file itself stays the raster source, its first row at picture.data_offset;
  // else the raster made becomes it.
  bool in_place = false;
  PictureInfo picture;  // the raster handed over, as the reader describes it
  PixelAspect aspect;
  // A raster whose aspect says its pixels are taller than wide is stretched next (unless
  // -en); false leaves it as it is whatever the aspect says.
  bool stretch_by_aspect = true;
  // Drawn at the size the request's drawing scale gave: no scaling to a size on paper.
  bool drawn_to_size = false;
};

// The end of a reader that wrote the work raster in rows of `row_length` bytes with `bits`
// per sample (0 keeps the bits and grey of `picture`; more than 1 makes the picture grey).
PictureEnd work_raster_end(const PictureInfo& picture, std::int32_t row_length, int bits);

class PictureTarget {
 public:
  virtual ~PictureTarget() = default;

  virtual const ReaderRequest& request() const = 0;
  // A progress line (standard output), and a line of the program's own that begins with
  // "kalmosa: " (standard error); both written as they are.
  virtual void say(std::string_view line) = 0;
  virtual void note(std::string_view line) = 0;
  // The folder where a decoder keeps a scratch file of its own once the raster is made;
  // empty for the system's.
  virtual std::string scratch_folder() const { return {}; }

  virtual void make_raster(Raster raster) = 0;
  virtual void shape(const PictureShape& shape) = 0;
  // `length` bytes of whole rows, after those put so far this way.
  virtual void put_rows(const std::uint8_t* rows, std::size_t length) = 0;
  // The row of `length` bytes that stands at row `index`, for rows that arrive out of order.
  virtual void put_row_at(std::uint32_t index, const std::uint8_t* row, std::size_t length) = 0;
  virtual void end(const PictureEnd& end) = 0;
};

}  // namespace kalmosa
