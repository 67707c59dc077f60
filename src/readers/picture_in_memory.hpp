// What the readers whose library decodes a picture held whole in memory (WebP, HEIF and
// AVIF, SVG) share: the file read whole, and the decoded 8-bit rows given to a picture by
// the PNG reader's rules (grey by the program's formula, alpha over white, wholly
// transparent pixels as paper).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "readers/orientation.hpp"
#include "readers/picture_problem.hpp"
#include "run/byte_reader.hpp"

namespace kalmosa {

// The largest file these readers take into memory, and the most their decoded picture may
// take there (8-bit RGBA), as the JPEG decoder's memory is bounded.
inline constexpr std::size_t kLargestFileInMemory = std::size_t{256} << 20;
inline constexpr std::uint64_t kLargestDecodedPicture = std::uint64_t{256} << 20;

// The reader of a file held whole: it gives the picture in `file` to `target` and returns
// the problem text, "" for none.
using WholeFileReader = std::string (*)(const std::vector<std::uint8_t>& file, PictureTarget& target);

// The whole file from `source`, then `read` on it. A read of the file that fails is
// unreadable; a file larger than kLargestFileInMemory is refused as `kind` ("a WebP file")
// larger than that; the problem text of `read` is the file damaged.
PictureProblem decode_whole_file(ByteSource& source, PictureTarget& target, const char* kind, WholeFileReader read);

// `rows` rows of `width` pixels of `channels` 8-bit samples (1 grey, 2 grey and alpha, 3 RGB,
// 4 RGBA), `stride` bytes apart, to `picture` as greys and paper flags.
void push_pixel_rows(UprightPicture& picture, const std::uint8_t* pixels, std::size_t stride, std::uint32_t width,
                     std::uint32_t rows, int channels);

}  // namespace kalmosa
