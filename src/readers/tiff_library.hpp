// The TIFF pictures the in-place reader does not read right, decoded by libtiff: any
// directory position, strips in any order, tiles, every usual compression, 1 to 16 bits,
// grey, palette, RGB and RGBA. Also the one decision which of the two readers a file goes to.
#pragma once

#include <string>

#include "readers/decoders.hpp"

namespace kalmosa {

// True when the in-place reader reads the file as it is: a classic TIFF header (not a
// BigTIFF, not another format) whose first directory the in-place reader takes as it stands
// (reads_in_place, readers/tiff_reader.hpp) and whose strips follow each other from the
// first. A file whose directory libtiff cannot read cleanly stays with it too, so that its
// refusals stay as they are; `problem`, when given, then gets what libtiff said of it. A
// picture whose Orientation tag has it turned, unless `keep_orientation`, does not. libtiff
// is loaded only for a file whose directory is not plainly the in-place reader's
// (plainly_in_place, readers/tiff_reader.hpp). The source is left anywhere.
bool tiff_reads_in_place(SeekableSource& source, bool keep_orientation, std::string* problem = nullptr);

// The same decision from libtiff's reading of the directory alone, which plainly_in_place
// never contradicts; false when libtiff cannot be loaded.
bool libtiff_reads_in_place(SeekableSource& source, bool keep_orientation, std::string* problem = nullptr);

// Decodes the first image of a TIFF file into greys (alpha over white, colour through the
// palette formula, 16-bit samples by their high byte, palette pictures of one bit black
// and white). Returns the problem when the picture cannot be read whole; every libtiff
// error, and every warning that means a part of the picture is lost, is one. Transparent
// pixels go where the target's request says.
PictureProblem decode_tiff_library(SeekableSource& source, PictureTarget& target);

}  // namespace kalmosa
