/*
 * Reads a whole file into one growing buffer, hands it to a reader that needs all of it at once,
 * and turns each way this can fail into its own problem. The decoded pixels come back through the
 * row loop, which makes greys and paper flags one row at a time.
 */
#include "readers/picture_in_memory.hpp"

#include "platform/dos_file.hpp"

namespace kalmosa {

namespace {

enum class WholeFile { read, too_large, failed };

// The whole file from `source` into `bytes`: too_large beyond kLargestFileInMemory, failed
// when a read failed.
WholeFile read_whole_file(ByteSource& source, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  for (;;) {
    const std::size_t at = bytes.size();
    // A file of exactly 256 MB arrives here with the limit reached, and the extra read returning 0
    // lets it pass; one more byte makes it too large.
    if (at >= kLargestFileInMemory) {
      // One byte more says whether the file goes on.
      std::uint8_t more = 0;
      if (source.read(&more, 1) == 0) return source.failed() ? WholeFile::failed : WholeFile::read;
      return WholeFile::too_large;
    }
    bytes.resize(at + kBlockBytes);
    const std::size_t got = source.read(bytes.data() + at, kBlockBytes);
    // A read may give less than a block, so the buffer shrinks to the bytes received and the next
    // read continues there.
    bytes.resize(at + got);
    if (got == 0) return source.failed() ? WholeFile::failed : WholeFile::read;
  }
}

}  // namespace

PictureProblem decode_whole_file(ByteSource& source, PictureTarget& target, const char* kind, WholeFileReader read) {
  std::vector<std::uint8_t> file;
  const WholeFile whole = read_whole_file(source, file);
  if (whole == WholeFile::failed) return PictureProblem::unreadable();
  if (whole == WholeFile::too_large)
    return PictureProblem::damaged(std::string(kind) + " larger than " + std::to_string(kLargestFileInMemory >> 20) +
                                   " MB is not read");
  if (file.empty()) return PictureProblem::damaged("the file is empty");
  return PictureProblem::damaged_unless_empty(read(file, target));
}

void push_pixel_rows(UprightPicture& picture, const std::uint8_t* pixels, std::size_t stride, std::uint32_t width,
                     std::uint32_t rows, int channels) {
  std::vector<std::uint8_t> grey(width), paper(width);
  const bool alpha = channels == 2 || channels == 4;
  for (std::uint32_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = pixels + y * stride;
    grey_of_png8(row, width, channels, grey.data());
    // Without an alpha channel the flags are never filled, so nullptr goes on instead of the
    // buffer.
    const bool any_paper = alpha && paper_of_png8(row, width, channels, paper.data());
    picture.push(grey.data(), any_paper ? paper.data() : nullptr);
  }
}

}  // namespace kalmosa
