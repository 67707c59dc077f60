// The TIFF reader: uncompressed bilevel or grey pictures with one sample per pixel, in
// either byte order. It parses the first image file directory from a header buffer and
// leaves the TIFF file itself as the raster source, with data_offset at the first strip.
// Every other TIFF goes to libtiff (readers/tiff_library.*), which writes a work file. A
// file cut before the end of its directory, or whose directory libtiff could not read, is
// broken: its refusal says so rather than name a feature of the picture.
#include "readers/tiff_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "readers/decoders.hpp"
#include "readers/reader_stop.hpp"
#include "readers/tiff_library.hpp"

namespace kalmosa {

namespace {

constexpr std::size_t kTiffBufferBytes = 2398;
constexpr std::uint32_t kLastDirectoryOffset = 900;  // the directory must lie in the first buffer

// The in-place reader's limits, by which it refuses a file and by which the router sends a
// file past it to libtiff.
constexpr std::uint32_t kMostBitsPerSample = 8;
constexpr std::uint32_t kNoCompression = 1;  // compression codes above it are refused
constexpr std::uint32_t kMinIsBlack = 1;     // photometric interpretations above it are refused
constexpr std::uint32_t kSamplesPerPixel = 1;

constexpr std::uint16_t kTypeShort = 3;
constexpr std::uint16_t kTypeLong = 4;

constexpr std::uint16_t kTagImageWidth = 256;
constexpr std::uint16_t kTagImageLength = 257;
constexpr std::uint16_t kTagBitsPerSample = 258;
constexpr std::uint16_t kTagCompression = 259;
constexpr std::uint16_t kTagPhotometric = 262;
constexpr std::uint16_t kTagFillOrder = 266;
constexpr std::uint16_t kTagStripOffsets = 273;
constexpr std::uint16_t kTagOrientation = 274;
constexpr std::uint16_t kTagSamplesPerPixel = 277;
constexpr std::uint16_t kTagRowsPerStrip = 278;
constexpr std::uint16_t kTagTileWidth = 322;  // to kTagTileByteCounts, 325
constexpr std::uint16_t kTagTileByteCounts = 325;

// A window of the file. Bytes beyond what the last block read brought in read as 0, so
// an entry that straddles the end of the window never reaches outside it.
struct TiffBuffer {
  std::array<std::uint8_t, kTiffBufferBytes> bytes{};
  std::size_t count = 0;
  bool little_endian = true;

  void fill(ByteSource& source, std::size_t wanted = kTiffBufferBytes) { count = source.read(bytes.data(), wanted); }
  std::uint32_t byte(std::uint32_t offset) const { return offset < count ? bytes[offset] : 0u; }
  std::uint16_t word(std::uint32_t offset) const {
    std::uint32_t first = byte(offset), second = byte(offset + 1);
    return static_cast<std::uint16_t>(little_endian ? first | (second << 8) : (first << 8) | second);
  }
  // All four bytes count in both orders.
  std::uint32_t dword(std::uint32_t offset) const {
    std::uint32_t first = word(offset), second = word(offset + 2);
    return little_endian ? first | (second << 16) : (first << 16) | second;
  }
};

struct StripOffsets {
  bool found = false;
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint32_t value = 0;
};

[[noreturn]] void refuse(const char* line) { stop_reading(PictureProblem::refusal(line)); }
// A file cut short or broken: no tag that is left, and no other format, would make it a picture.
[[noreturn]] void damaged(const std::string& problem) {
  stop_reading(PictureProblem::damaged("broken TIFF file: " + problem));
}
[[noreturn]] void refuse_with_png_hint(const char* line) {
  stop_reading(PictureProblem::refusal_with_png_hint(line));
}

void apply_entry(PictureInfo& p, std::uint16_t tag, std::uint32_t value, std::uint16_t type, std::uint32_t count,
                 StripOffsets& strips) {
  switch (tag) {
    case kTagImageWidth:
      // Stored unsigned; a width beyond 16 bits is far too wide for the row buffers.
      p.width = static_cast<std::int32_t>(value > 65535 ? 65535 : value);
      break;
    case kTagImageLength:
      if (value > 65535) refuse("kalmosa: Only up to 65535 rows supported");
      p.rows = static_cast<std::int32_t>(value);
      break;
    case kTagBitsPerSample:
      if (value > kMostBitsPerSample) refuse_with_png_hint("Only up to 256 greyshades supported");
      if (value >= 2) {
        p.grey = true;
        p.bits_per_sample = static_cast<std::int16_t>(value);
      }
      break;
    case kTagCompression:
      if (value > kNoCompression) refuse_with_png_hint("No compression supported");
      break;
    case kTagPhotometric:
      if (value > kMinIsBlack) refuse_with_png_hint("No RGB colours supported");
      if (value == 0) p.invert = !p.invert;  // white is zero
      p.white_bit = p.invert ? 0 : 1;
      p.white_byte = p.invert ? 0x00 : 0xFF;
      p.max_grey = 15;
      break;
    case kTagStripOffsets:
      strips = {true, type, count, value};
      break;
    case kTagSamplesPerPixel:
      if (value != kSamplesPerPixel) refuse("Only monochrome images supported");
      break;
    default:
      break;  // rows per strip, the grey response and everything else change nothing
  }
}

// The first strip's offset when the strip offsets tag holds more than one.
std::int64_t first_strip_offset(SeekableSource& in, TiffBuffer& buffer, const StripOffsets& strips) {
  // Two 16-bit offsets fit the entry itself, and the first of them is the value read.
  if (strips.type == kTypeShort && strips.count == 2) return strips.value;
  in.seek(strips.value);
  buffer.fill(in, 4);
  return strips.type == kTypeShort ? buffer.word(0) : buffer.dword(0);
}

// The picture as the directory at `directory` describes it, on `p`, the command line's.
PictureInfo read_directory(StoppingSource& in, TiffBuffer& buffer, std::uint32_t directory, PictureInfo p) {
  const std::uint16_t entries = buffer.word(directory);
  std::uint32_t position = directory + 2;
  StripOffsets strips;
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::uint16_t tag = buffer.word(position);
    const std::uint16_t type = buffer.word(position + 2);
    const std::uint32_t count = buffer.dword(position + 4);
    const std::uint32_t value = type == kTypeShort ? buffer.word(position + 8) : buffer.dword(position + 8);
    apply_entry(p, tag, value, type, count, strips);
    // Values that do not fit the entry stand elsewhere; the entry holds their 32-bit
    // position, whose high half a 16-bit read takes in big-endian order.
    if (tag == kTagStripOffsets && type == kTypeShort && count > 2) strips.value = buffer.dword(position + 8);
    position += 12;
    if (position >= buffer.count) {
      // The directory is taken to go on in the following bytes of the file. Once the file
      // has run out every further entry reads as zeros, which is no tag at all.
      if (buffer.count == 0) break;
      buffer.fill(in);
      position = 0;
    }
  }

  if (strips.found) p.data_offset = strips.count == 1 ? strips.value : first_strip_offset(in, buffer, strips);

  // A picture read in place has no other test of its width, and rows of no bytes would
  // never advance the later stages.
  if (p.data_offset != 0 && p.width < 1) refuse("Width not correct!");
  return p;
}

// `libtiff_problem`: what libtiff found wrong with the file, which it did not read.
void read_in_place(SeekableSource& source, PictureTarget& target, const std::string& libtiff_problem) {
  StoppingSource in(source);
  const std::uint64_t size = in.size();
  in.seek(0);
  TiffBuffer buffer;
  buffer.fill(in);
  buffer.little_endian = buffer.byte(1) == 0x49;

  // Without its directory a file has lost its picture.
  if (size < 8) damaged("the file ends inside its header");
  const std::uint32_t directory = buffer.dword(4);
  if (std::uint64_t{directory} + 2 > size) damaged("the file ends before its directory");
  // A directory that runs past the end of the file is cut; what it lacks is unknown.
  auto cut = [size, directory](std::uint16_t entries) {
    return std::uint64_t{directory} + 2 + 12 * std::uint64_t{entries} > size;
  };
  constexpr const char* kCutDirectory = "the file ends inside its directory";
  if (directory > kLastDirectoryOffset) {
    // Every sound file with its directory further on is libtiff's: this one it could not read.
    TiffBuffer far;
    far.little_endian = buffer.little_endian;
    in.seek(directory);
    far.fill(in, 2);
    if (cut(far.word(0))) damaged(kCutDirectory);
    if (far.word(0) == 0) damaged("its directory holds no entry");
    damaged(libtiff_problem.empty() ? std::string("its directory cannot be read") : libtiff_problem);
  }

  const bool directory_cut = cut(buffer.word(directory));
  PictureInfo p;
  try {
    p = read_directory(in, buffer, directory, target.request().picture);
  } catch (ReaderStop& stop) {
    // A refusal by what is left of a cut directory would blame the picture, not the file.
    if (directory_cut && stop.problem.kind == PictureProblem::Kind::refusal) damaged(kCutDirectory);
    throw;
  }
  // So would the refusal of a picture that what is left does not give a size or a first row.
  if (directory_cut && (p.width < 1 || p.rows < 1 || p.data_offset == 0)) damaged(kCutDirectory);
  if (p.width > 0 && p.rows > 0 && (std::int64_t{p.width} * p.bits_per_sample + 7) / 8 <= kRowBufferBytes)
    target.shape(
        {.width = static_cast<std::uint32_t>(p.width), .rows = static_cast<std::uint32_t>(p.rows), .bilevel = !p.grey});
  PictureEnd end;
  end.in_place = true;
  end.picture = p;
  target.end(end);
}

// The tags of a first directory that decide whether the in-place reader takes it, each
// with its one value, or absent.
struct PlainDirectory {
  std::optional<std::uint32_t> width, height, bits, compression, photometric, fill_order, orientation, samples,
      rows_per_strip;
  std::uint16_t strips_type = 0;
  std::uint32_t strips = 0;                // offsets in the strip offsets tag
  std::uint32_t strips_at = 0;             // where they stand, when they do not fit the entry
  std::array<std::uint32_t, 2> inline_{};  // the offsets that fit the entry
};

// Reads the first directory, which must lie within the first buffer, into `d`; false when
// it is anything but plain: no classic header, tags out of order, tiles, one of the tags
// above with another type or count.
bool read_plain_directory(SeekableSource& source, TiffBuffer& b, PlainDirectory& d) {
  if (!source.seek(0)) return false;
  b.fill(source);
  const bool intel = b.byte(0) == 'I' && b.byte(1) == 'I' && b.byte(2) == '*' && b.byte(3) == 0;
  const bool motorola = b.byte(0) == 'M' && b.byte(1) == 'M' && b.byte(2) == 0 && b.byte(3) == '*';
  if (!intel && !motorola) return false;
  b.little_endian = intel;
  const std::uint32_t directory = b.dword(4);
  if (directory < 8 || directory > kLastDirectoryOffset) return false;
  const std::uint32_t entries = b.word(directory);
  if (entries == 0 || directory + 2 + 12 * entries > b.count) return false;
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::uint32_t at = directory + 2 + 12 * e;
    const std::uint16_t tag = b.word(at), type = b.word(at + 2);
    const std::uint32_t count = b.dword(at + 4);
    if (e > 0 && tag <= b.word(at - 12)) return false;
    if (tag >= kTagTileWidth && tag <= kTagTileByteCounts) return false;
    std::optional<std::uint32_t>* field = nullptr;
    switch (tag) {
      case kTagImageWidth: field = &d.width; break;
      case kTagImageLength: field = &d.height; break;
      case kTagBitsPerSample: field = &d.bits; break;
      case kTagCompression: field = &d.compression; break;
      case kTagPhotometric: field = &d.photometric; break;
      case kTagFillOrder: field = &d.fill_order; break;
      case kTagOrientation: field = &d.orientation; break;
      case kTagSamplesPerPixel: field = &d.samples; break;
      case kTagRowsPerStrip: field = &d.rows_per_strip; break;
      case kTagStripOffsets: break;
      default: continue;
    }
    if (type != kTypeShort && type != kTypeLong) return false;
    if (field == nullptr) {
      d.strips_type = type;
      d.strips = count;
      d.strips_at = b.dword(at + 8);
      d.inline_ = {type == kTypeShort ? b.word(at + 8) : b.dword(at + 8), b.word(at + 10)};
      continue;
    }
    if (count != 1) return false;
    *field = type == kTypeShort ? b.word(at + 8) : b.dword(at + 8);
  }
  return true;
}

// True when each of the `d.strips` strips starts `strip_bytes` after the one before.
bool strips_follow_each_other(SeekableSource& source, TiffBuffer& b, const PlainDirectory& d,
                              std::uint64_t strip_bytes) {
  const std::uint32_t size = d.strips_type == kTypeShort ? 2 : 4;
  if (std::uint64_t{d.strips} * size <= 4) return d.strips == 1 || d.inline_[1] == d.inline_[0] + strip_bytes;
  std::uint64_t first = 0;
  for (std::uint32_t done = 0; done < d.strips;) {
    const std::uint32_t n = std::min<std::uint32_t>(d.strips - done, kTiffBufferBytes / size);
    if (!source.seek(d.strips_at + std::uint64_t{done} * size)) return false;
    b.fill(source, std::size_t{n} * size);
    if (b.count != std::size_t{n} * size) return false;
    for (std::uint32_t i = 0; i < n; ++i, ++done) {
      const std::uint64_t offset = size == 2 ? b.word(i * size) : b.dword(i * size);
      if (done == 0) first = offset;
      if (offset != first + done * strip_bytes) return false;
    }
  }
  return true;
}

}  // namespace

bool plainly_in_place(SeekableSource& source, bool keep_orientation) {
  TiffBuffer b;
  PlainDirectory d;
  if (!read_plain_directory(source, b, d)) return false;
  // What libtiff takes for a tag that is absent.
  const std::uint32_t bits = d.bits.value_or(1);
  const std::uint32_t height = d.height.value_or(0);
  const std::uint32_t rows_per_strip = std::min(d.rows_per_strip.value_or(height), height);
  const bool plain = d.width.value_or(0) > 0 && height > 0 && bits >= 1 && bits <= kMostBitsPerSample &&
                     d.compression.value_or(kNoCompression) == kNoCompression && d.photometric.has_value() &&
                     *d.photometric <= kMinIsBlack && d.fill_order.value_or(1) == 1 &&
                     d.samples.value_or(kSamplesPerPixel) == kSamplesPerPixel &&
                     (keep_orientation || d.orientation.value_or(1) == 1) && rows_per_strip > 0 &&
                     d.strips == (height + rows_per_strip - 1) / rows_per_strip;
  if (!plain) return false;
  const std::uint64_t strip_bytes = std::uint64_t{rows_per_strip} * ((std::uint64_t{*d.width} * bits + 7) / 8);
  return strips_follow_each_other(source, b, d, strip_bytes);
}

bool reads_in_place(const TiffLayout& layout) {
  return layout.directory_offset <= kLastDirectoryOffset && !layout.tiled && layout.compression == kNoCompression &&
         layout.samples_per_pixel == kSamplesPerPixel && layout.bits_per_sample <= kMostBitsPerSample &&
         layout.photometric <= kMinIsBlack && layout.top_bit_first && !layout.to_turn;
}

// The one choice between the two TIFF readers.
PictureProblem decode_tiff(SeekableSource& source, PictureTarget& target) {
  std::string libtiff_problem;
  const bool in_place = tiff_reads_in_place(source, target.request().keep_orientation, &libtiff_problem);
  if (source.failed()) return PictureProblem::unreadable();
  if (!in_place) return decode_tiff_library(source, target);
  return read_until_stopped([&] { read_in_place(source, target, libtiff_problem); });
}

const char* tiff_signature(const std::uint8_t* b, std::size_t count) {
  if (count < 4) return nullptr;
  const bool intel = b[0] == 'I' && b[1] == 'I' && b[2] == '*' && b[3] == 0;
  const bool motorola = b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == '*';
  return intel || motorola ? "tif" : nullptr;
}

}  // namespace kalmosa
