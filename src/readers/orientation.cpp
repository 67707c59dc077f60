/*
 * Finds the EXIF orientation of a picture and hands its rows on upright. Orientations 1 and 2 pass
 * through push() at once; 3 and 4 are kept as rows and read back from the last; 5 to 8 are cut
 * into square tiles, so that a stored column can be read without a file access for each pixel.
 * keep() and fetch() hide whether the pixels wait in memory or in the scratch file. Rows must all
 * be pushed before finish(), which delivers the kept ones and is where a storage failure comes to
 * light.
 */
#include "readers/orientation.hpp"

#include <algorithm>
#include <cstring>

#include "platform/dos_file.hpp"
#include "readers/scratch_file.hpp"

namespace kalmosa {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;

// A turned picture whose pixels take at most this many bytes waits in memory; a larger one
// in the scratch file. The buffers of a quarter turn take about as much again.
constexpr std::size_t kKeptInMemory = std::size_t{1} << 20;
constexpr std::size_t kTurningBuffers = std::size_t{1} << 20;
// The largest tile side: beyond it larger tiles save no system call worth having.
constexpr std::uint32_t kLargestTile = 512;

}  // namespace

// Takes the data with or without the "Exif" prefix. What follows is a TIFF block whose offsets
// count from its own first byte, which is why the prefix is stepped over. The result is 0 whenever
// the block is malformed or gives no orientation from 1 to 8.
std::uint8_t exif_orientation(const std::uint8_t* data, std::size_t size) {
  if (size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0) {
    data += 6;
    size -= 6;
  }
  if (size < 8) return 0;
  bool little;
  if (data[0] == 'I' && data[1] == 'I') {
    little = true;
  } else if (data[0] == 'M' && data[1] == 'M') {
    little = false;
  } else {
    return 0;
  }
  // Every read is of bytes already known to lie within `size`.
  auto word = [&](std::size_t at) -> std::uint32_t {
    // The bytes 12 01 make 0x0112 in little-endian order, and 01 12 make the same value in
    // big-endian order.
    return little ? data[at] | (data[at + 1] << 8) : (data[at] << 8) | data[at + 1];
  };
  auto dword = [&](std::size_t at) -> std::uint32_t {
    const std::uint32_t first = word(at), second = word(at + 2);
    return little ? first | (second << 16) : (first << 16) | second;
  };
  if (word(2) != 42) return 0;
  const std::uint32_t directory = dword(4);
  // The directory cannot overlap the 8-byte header, and its two-byte entry count must fit. size is
  // at least 8 here, so the subtraction cannot wrap.
  if (directory < 8 || directory > size - 2) return 0;
  const std::uint32_t entries = word(directory);
  for (std::uint32_t i = 0; i < entries; ++i) {
    const std::size_t entry = directory + 2 + std::size_t{12} * i;
    // The entry count comes from the file, so each 12-byte entry is checked before it is read.
    if (entry + 12 > size) return 0;
    if (word(entry) != kOrientationTag) continue;
    const std::uint32_t type = word(entry + 2);
    if (dword(entry + 4) < 1) return 0;
    // A short value fills the first two bytes of the four-byte field in either byte order.
    // Big-endian 00 06 00 00 must be read as a word to give 6; as a dword it would give 393216.
    const std::uint32_t value = type == kTypeShort ? word(entry + 8) : type == kTypeLong ? dword(entry + 8) : 0;
    return value >= 1 && value <= 8 ? static_cast<std::uint8_t>(value) : 0;
  }
  return 0;
}

std::string turning_note(std::uint8_t orientation) {
  return "kalmosa: turning the picture upright (EXIF orientation " + std::to_string(orientation) + ")";
}

// Returns 1, the upright orientation, when nothing is to be undone, so callers can use the result
// without a special case. The note is sent only when a turn will take place.
std::uint8_t orientation_to_undo(PictureTarget& target, std::uint8_t stored) {
  if (!to_be_turned(stored, target.request().keep_orientation)) return 1;
  target.note(turning_note(stored));
  return stored;
}

UprightRows::UprightRows(GreyRows& out, std::uint32_t width, std::uint32_t height, std::uint8_t orientation,
                         bool with_paper, std::string scratch_folder)
    : out_(out),
      width_(width),
      height_(height),
      orientation_(orientation >= 1 && orientation <= 8 ? orientation : 1),
      pixel_bytes_(with_paper ? 2 : 1),
      folder_(std::move(scratch_folder)) {
  // In a quarter turn a stored column becomes an output row, so the row is as long as the stored
  // picture is high.
  const std::uint32_t out_width = turns_sideways(orientation_) ? height_ : width_;
  grey_row_.resize(out_width);
  paper_row_.resize(with_paper ? out_width : 0);
  if (orientation_ == 1) return;
  if (orientation_ == 2) return;
  const std::size_t row_bytes = std::size_t{width_} * pixel_bytes_;
  if (!turns_sideways(orientation_)) {
    // A half turn or vertical flip needs only one row at a time, to interleave grey and paper
    // before keep().
    band_.resize(row_bytes);
    return;
  }
  const std::size_t per_side = (std::size_t{width_} + height_) * pixel_bytes_;
  // The band takes about tile × width pixels and a column of tiles about tile × height, so
  // dividing the budget by their sum bounds both. A grey picture of 4000 by 3000 gives 1048576 /
  // 7000 = 149. The lower limit of 1 keeps very large pictures possible, though their buffers may
  // then exceed the budget.
  tile_ = static_cast<std::uint32_t>(std::clamp<std::size_t>(kTurningBuffers / per_side, 1, kLargestTile));
  band_.resize(std::size_t{tile_} * row_bytes);
}

UprightRows::~UprightRows() {
  if (scratch_ != nullptr) std::fclose(scratch_);
}

// Appends bytes to the store. A failure is only remembered in failed_, since push() returns
// nothing; finish() reports it.
void UprightRows::keep(const std::uint8_t* bytes, std::size_t n) {
  if (failed_) return;
  stored_ += n;
  if (scratch_ == nullptr && kept_.size() + n <= kKeptInMemory) {
    kept_.insert(kept_.end(), bytes, bytes + n);
    return;
  }
  if (scratch_ == nullptr) {
    // The bytes gathered so far go to the file first, so every offset means the same in the file
    // as it did in memory.
    scratch_ = open_scratch_file(folder_);
    if (scratch_ == nullptr || !write_scratch(scratch_, kept_.data(), kept_.size())) {
      failed_ = true;
      return;
    }
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<std::uint8_t>().swap(kept_);
  }
  if (!write_scratch(scratch_, bytes, n)) failed_ = true;
}

bool UprightRows::fetch(std::uint64_t offset, std::uint8_t* dest, std::size_t n) {
  if (failed_) return false;
  if (scratch_ != nullptr) return read_scratch(scratch_, offset, dest, n);
  if (offset + n > kept_.size()) return false;
  std::memcpy(dest, kept_.data() + offset, n);
  return true;
}

// One row of interleaved pixels (grey, then the paper flag) to the GreyRows.
void UprightRows::emit(const std::uint8_t* pixels, bool reversed) {
  const std::size_t count = grey_row_.size();
  const bool with_paper = pixel_bytes_ == 2;
  bool any_paper = false;
  for (std::size_t i = 0; i < count; ++i) {
    // Read backwards, output pixel 0 comes from the last stored pixel. Grey and its paper flag
    // move together.
    const std::uint8_t* pixel = pixels + (reversed ? count - 1 - i : i) * pixel_bytes_;
    grey_row_[i] = pixel[0];
    if (with_paper) {
      paper_row_[i] = pixel[1];
      any_paper = any_paper || pixel[1] != 0;
    }
  }
  // A row with no paper flag set is handed on with a null paper pointer.
  hand(grey_row_.data(), any_paper ? paper_row_.data() : nullptr);
}

void UprightRows::hand(const std::uint8_t* grey, const std::uint8_t* paper) {
  if (pixel_bytes_ == 2)
    out_.push(grey, paper);
  else
    out_.push(grey);
}

void UprightRows::push(const std::uint8_t* grey, const std::uint8_t* paper) {
  // Rows beyond the declared height are dropped, which keeps the store at the size the read-back
  // expects.
  if (rows_in_ >= height_) return;
  ++rows_in_;
  const bool with_paper = pixel_bytes_ == 2;
  if (orientation_ == 1) {
    hand(grey, paper);
    return;
  }
  if (orientation_ == 2) {
    std::reverse_copy(grey, grey + width_, grey_row_.begin());
    if (with_paper && paper != nullptr) std::reverse_copy(paper, paper + width_, paper_row_.begin());
    hand(grey_row_.data(), paper != nullptr ? paper_row_.data() : nullptr);
    return;
  }
  // The row as interleaved pixels: alone for a turn upside down, into the band for a
  // quarter turn.
  std::uint8_t* row = band_.data() + std::size_t{band_rows_} * width_ * pixel_bytes_;
  for (std::uint32_t x = 0; x < width_; ++x) {
    // With paper, pixel x takes bytes 2x and 2x + 1; without it, just byte x.
    row[std::size_t{x} * pixel_bytes_] = grey[x];
    if (with_paper) row[std::size_t{x} * 2 + 1] = paper != nullptr ? paper[x] : 0;
  }
  if (!turns_sideways(orientation_)) {
    keep(row, std::size_t{width_} * pixel_bytes_);
    return;
  }
  // The last band is usually not full, so the last row of the picture writes it out too.
  if (++band_rows_ == tile_ || rows_in_ == height_) write_band();
}

// The band of stored rows as tiles of tile_ × tile_ pixels, left to right; the bands follow
// each other, so tile (tx, ty) stands at (ty × tiles across + tx) tiles.
void UprightRows::write_band() {
  const std::size_t tile_row = std::size_t{tile_} * pixel_bytes_;
  const std::size_t row_bytes = std::size_t{width_} * pixel_bytes_;
  // A buffer of whole tiles, filled and kept at once; the edges are padded with zeros.
  std::vector<std::uint8_t>& tile = column_;
  // Every tile is kept at full size, even at the right and bottom edges, so its offset follows
  // from its number alone. The padding never reaches the output, as finish_sideways() stops at the
  // real width and height.
  tile.assign(tile_row * tile_, 0);
  for (std::uint32_t x0 = 0; x0 < width_; x0 += tile_) {
    const std::size_t across = std::min<std::size_t>(tile_, width_ - x0) * pixel_bytes_;
    for (std::uint32_t r = 0; r < tile_; ++r) {
      std::uint8_t* to = tile.data() + r * tile_row;
      if (r < band_rows_)
        std::memcpy(to, band_.data() + r * row_bytes + std::size_t{x0} * pixel_bytes_, across);
      else
        std::fill_n(to, across, std::uint8_t{0});
    }
    keep(tile.data(), tile.size());
  }
  band_rows_ = 0;
}

bool UprightRows::finish() {
  // These rows were already handed on by push(), and nothing was stored.
  if (orientation_ <= 2) return true;
  if (failed_) return false;
  return turns_sideways(orientation_) ? finish_sideways() : finish_upside_down();
}

// Orientations 3 and 4: the rows from the last, in bands read back as they were kept.
bool UprightRows::finish_upside_down() {
  const std::size_t row_bytes = std::size_t{width_} * pixel_bytes_;
  if (row_bytes == 0) return true;
  // Several rows are fetched at once to save reads, but at least one when a single row is larger
  // than the block.
  const std::uint32_t band = static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes * 4 / row_bytes));
  column_.resize(std::min<std::size_t>(band, rows_in_) * row_bytes);
  // With a band of 4 and 10 rows, this fetches rows 6 to 9, then 2 to 5, then 0 and 1, and emits
  // each group from its last row. Orientation 3 also reverses the pixels in a row; 4 does not.
  for (std::uint32_t end = rows_in_; end > 0;) {
    const std::uint32_t n = std::min(band, end);
    end -= n;
    if (!fetch(std::uint64_t{end} * row_bytes, column_.data(), n * row_bytes)) return false;
    for (std::uint32_t r = n; r-- > 0;) emit(column_.data() + r * row_bytes, orientation_ == 3);
  }
  return true;
}

// Orientations 5 to 8: each column of tiles read back whole, and every stored column in it
// an upright row.
bool UprightRows::finish_sideways() {
  // The last band is written only when the final row arrives, so a picture with rows missing
  // cannot be turned and counts as a failure. One without width succeeds with nothing to deliver.
  if (rows_in_ < height_ || width_ == 0) return rows_in_ == height_;
  const std::uint32_t across = (width_ + tile_ - 1) / tile_;
  const std::uint32_t down = (height_ + tile_ - 1) / tile_;
  const std::size_t tile_row = std::size_t{tile_} * pixel_bytes_;
  const std::size_t tile_bytes = tile_row * tile_;
  // The band is no longer needed; freeing it first keeps it from standing in memory beside the
  // column of tiles.
  std::vector<std::uint8_t>().swap(band_);
  column_.resize(down * tile_bytes);
  // 5 and 6 run down the stored columns from the left, 7 and 8 from the right; 6 and 7
  // take each column from its bottom.
  const bool from_right = orientation_ == 7 || orientation_ == 8;
  // For orientation 6, the stored rows a b c and d e f come out as d a, then e b, then f c:
  // columns from the left, each from its bottom.
  const bool from_bottom = orientation_ == 6 || orientation_ == 7;
  const bool with_paper = pixel_bytes_ == 2;
  for (std::uint32_t k = 0; k < across; ++k) {
    const std::uint32_t tx = from_right ? across - 1 - k : k;
    for (std::uint32_t ty = 0; ty < down; ++ty)
      if (!fetch((std::uint64_t{ty} * across + tx) * tile_bytes, column_.data() + ty * tile_bytes, tile_bytes))
        return false;
    // The rightmost tiles may be partly padding: at width 4000 and tile 149, tile column 26 holds
    // only 126 real columns. Starting from the right must begin at the last of these.
    const std::uint32_t columns = std::min(tile_, width_ - tx * tile_);
    for (std::uint32_t j = 0; j < columns; ++j) {
      const std::uint32_t c = from_right ? columns - 1 - j : j;
      bool any_paper = false;
      for (std::uint32_t i = 0; i < height_; ++i) {
        const std::uint32_t y = from_bottom ? height_ - 1 - i : i;
        // Finds the tile that holds row y, then the row inside it: with a tile of 149, y = 200 is
        // row 51 of tile 1.
        const std::uint8_t* pixel =
            column_.data() + (y / tile_) * tile_bytes + (y % tile_) * tile_row + std::size_t{c} * pixel_bytes_;
        grey_row_[i] = pixel[0];
        if (with_paper) {
          paper_row_[i] = pixel[1];
          any_paper = any_paper || pixel[1] != 0;
        }
      }
      hand(grey_row_.data(), any_paper ? paper_row_.data() : nullptr);
    }
  }
  return true;
}

// The picture is set up with its upright size, sides swapped for a quarter turn, while the turning
// stage gets the stored size. Paper flags are carried only if the request names a paper as well.
UprightPicture::UprightPicture(PictureTarget& target, std::uint32_t width, std::uint32_t height, bool bilevel,
                               std::uint8_t orientation, bool with_paper, std::uint32_t decoder_factor,
                               bool drawing)
    : picture_(target, turns_sideways(orientation) ? height : width, turns_sideways(orientation) ? width : height,
               bilevel, decoder_factor, drawing),
      upright_(picture_.rows(), width, height, orientation, with_paper && target.request().paper != nullptr,
               target.scratch_folder()) {}

// finish() has to come first, because for orientations 3 to 8 it is what delivers the rows to the
// picture. If it fails, the picture is not ended.
bool UprightPicture::end(bool drawn_to_size) {
  if (!upright_.finish()) return false;
  picture_.end(drawn_to_size);
  return true;
}

}  // namespace kalmosa
