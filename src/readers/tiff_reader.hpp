// The TIFF reader that reads a file in place, as it judges a file's first directory: the
// rule by which the TIFF router sends a file to it or to libtiff.
#pragma once

#include <cstdint>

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
};

// True when the in-place reader takes a file of this directory as it stands: within its own
// limits (the directory in its first buffer, no compression, one sample of at most 8 bits,
// bilevel or grey), and as it takes every file (no tiles, pixels from the top bit). It also
// takes the strips to follow each other from the first, which only the file's offsets tell.
bool reads_in_place(const TiffLayout& layout);

}  // namespace kalmosa
