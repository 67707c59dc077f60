// The orientation a picture is stored in, as EXIF and TIFF number it (1 upright, 2 mirrored
// left to right, 3 upside down, 4 mirrored top to bottom, 5 to 8 the same four turned a
// quarter), read from an EXIF block; and the stage that turns a decoder's rows upright
// before they are reduced, so that every later stage sees the picture as a viewer shows it.
// A quarter turn needs the whole picture: a large one waits in a scratch file, in tiles,
// and passes through buffers of about a megabyte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "readers/grey_rows.hpp"
#include "readers/picture_target.hpp"

namespace kalmosa {

// The EXIF Orientation of `size` bytes of EXIF data (a TIFF structure, with or without the
// "Exif\0\0" that starts a JPEG's APP1 segment): 1 to 8, or 0 when the data holds none or
// cannot be read. Nothing outside the bytes given is read.
std::uint8_t exif_orientation(const std::uint8_t* data, std::size_t size);

// Orientations 5 to 8 swap the width and the height.
inline bool turns_sideways(std::uint8_t orientation) { return orientation >= 5 && orientation <= 8; }

// Whether a picture stored in `stored` is turned upright: 2 to 8, unless the request keeps it
// as stored (--keep-orientation).
inline bool to_be_turned(std::uint8_t stored, bool keep_orientation) {
  return stored >= 2 && stored <= 8 && !keep_orientation;
}

// The orientation a decoder is to undo for a picture stored in `stored`: 1 (nothing) when it
// is upright, unknown, or kept by the request (--keep-orientation); else `stored`, and the
// target is told once that the picture is turned.
std::uint8_t orientation_to_undo(PictureTarget& target, std::uint8_t stored);

// The line that says so.
std::string turning_note(std::uint8_t orientation);

// Rows of a picture as stored, `width` × `height`, in; the same picture upright, row by row,
// out to a GreyRows of the upright size. Pictures that need no row but the one in hand
// (upright, mirrored left to right) pass straight through.
class UprightRows {
 public:
  // `with_paper`: the rows come with paper flags (see GreyRows::push), which are turned too.
  UprightRows(GreyRows& out, std::uint32_t width, std::uint32_t height, std::uint8_t orientation, bool with_paper,
              std::string scratch_folder);
  ~UprightRows();
  UprightRows(const UprightRows&) = delete;
  UprightRows& operator=(const UprightRows&) = delete;

  // The next stored row, top row first: `width` greys and, with paper, `width` flags or
  // nullptr for none.
  void push(const std::uint8_t* grey, const std::uint8_t* paper);
  // Hands the rows still kept to the GreyRows (not finished). False when the scratch file
  // could not be made, written or read.
  bool finish();

  // The bytes kept in memory while a picture of this size is turned.
  std::size_t buffer_bytes() const { return band_.size() + column_.size() + kept_.size(); }

 private:
  void keep(const std::uint8_t* bytes, std::size_t n);
  bool fetch(std::uint64_t offset, std::uint8_t* dest, std::size_t n);
  void write_band();
  void emit(const std::uint8_t* pixels, bool reversed);
  void hand(const std::uint8_t* grey, const std::uint8_t* paper);
  bool finish_upside_down();
  bool finish_sideways();

  GreyRows& out_;
  std::uint32_t width_, height_;
  std::uint8_t orientation_;
  std::size_t pixel_bytes_;  // 1, or 2 with the paper flag
  std::string folder_;
  std::uint32_t rows_in_ = 0;
  std::uint32_t tile_ = 0;          // side of the square tiles of a quarter turn
  std::uint32_t band_rows_ = 0;     // stored rows in the band being filled
  std::vector<std::uint8_t> band_;  // a row (mirrored), or a band of tile_ rows (a quarter turn)
  std::vector<std::uint8_t> column_;  // a column of tiles, or a band of rows read back
  std::vector<std::uint8_t> kept_;    // the picture itself while it fits in memory
  std::vector<std::uint8_t> grey_row_, paper_row_;
  std::FILE* scratch_ = nullptr;
  std::uint64_t stored_ = 0;  // bytes kept, in memory or in the scratch file
  bool failed_ = false;
};

// A picture of full-resolution greys as its file stores them: GreyPicture for the upright
// picture (the shape, the reduction, the work raster) fed through UprightRows.
class UprightPicture {
 public:
  UprightPicture(PictureTarget& target, std::uint32_t width, std::uint32_t height, bool bilevel,
                 std::uint8_t orientation, bool with_paper, std::uint32_t decoder_factor = 1, bool drawing = false);
  void push(const std::uint8_t* grey, const std::uint8_t* paper = nullptr) { upright_.push(grey, paper); }
  // The rows of the upright picture, for what a decoder gives it as the picture stands.
  GreyRows& rows() { return picture_.rows(); }
  // False when the scratch file of a turned picture failed; else the picture is handed over
  // (see GreyPicture::end).
  bool end(bool drawn_to_size = false);

 private:
  GreyPicture picture_;
  UprightRows upright_;
};

// The problem text when the scratch file of a turned picture fails.
inline constexpr const char* kNoTurningScratch = "no room to turn the picture upright in a scratch file";

}  // namespace kalmosa
