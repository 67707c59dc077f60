// The TIFF reader that reads a file in place, as it judges a file's first directory: the
// rule by which the TIFF router sends a file to it or to libtiff.
#pragma once

#include <cstdint>

#include "readers/decoders.hpp"

namespace kalmosa {

// What libtiff found in the first directory of a file.
struct TiffLayout {
  std::uint64_t directory_offset = 0;
  bool tiled = false;
  std::uint16_t compression = 1;
  std::uint16_t samples_per_pixel = 1;
  unsigned bits_per_sample = 1;
  std::uint16_t photometric = 1;
  bool top_bit_first = true;  // the fill order: a row's pixels from the top bit of each byte
  bool to_turn = false;       // the picture is to be turned upright (its Orientation tag)
};

// True when the in-place reader takes a file of this directory as it stands: within its own
// limits (the directory in its first buffer, no compression, one sample of at most 8 bits,
// bilevel or grey), and as it takes every file (no tiles, pixels from the top bit). It also
// takes the strips to follow each other from the first, which only the file's offsets tell.
// A picture to be turned upright goes to libtiff, which gives its rows.
bool reads_in_place(const TiffLayout& layout);

// True when a file's first directory says plainly, without libtiff, what libtiff's reading
// of it would: a classic header, the directory in the first buffer with its tags in order,
// no tiles, every tag reads_in_place weighs of a usual type and count, the photometric
// interpretation given, and values the in-place reader takes as they stand (the picture
// upright, unless `keep_orientation`), strips following each other. False for anything less
// plain, which libtiff then decides: so the plain uncompressed pictures are read without
// loading libtiff and the libraries it brings. The source is left anywhere.
bool plainly_in_place(SeekableSource& source, bool keep_orientation);

}  // namespace kalmosa
