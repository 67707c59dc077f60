// The TIFF reader: uncompressed bilevel or grey pictures with one sample per pixel, in
// either byte order. It parses the first image file directory from a header buffer and
// leaves the TIFF file itself as the raster source, with data_offset at the first strip.
// Every other TIFF goes to libtiff (readers/tiff_library.*), which writes a work file.
#include <array>
#include <cstdint>

#include "run/stops.hpp"
#include "readers/picture_output.hpp"
#include "readers/tiff_library.hpp"

namespace kalmosa {

namespace {

constexpr std::size_t kTiffBufferBytes = 2398;
constexpr std::uint32_t kLastDirectoryOffset = 900;  // the directory must lie in the first buffer

constexpr std::uint16_t kTypeShort = 3;

constexpr std::uint16_t kTagImageWidth = 256;
constexpr std::uint16_t kTagImageLength = 257;
constexpr std::uint16_t kTagBitsPerSample = 258;
constexpr std::uint16_t kTagCompression = 259;
constexpr std::uint16_t kTagPhotometric = 262;
constexpr std::uint16_t kTagStripOffsets = 273;
constexpr std::uint16_t kTagSamplesPerPixel = 277;

// A window of the file. Bytes beyond what the last block read brought in read as 0, so
// an entry that straddles the end of the window never reaches outside it.
struct TiffBuffer {
  std::array<std::uint8_t, kTiffBufferBytes> bytes{};
  std::size_t count = 0;
  bool little_endian = true;

  void fill(RunState& run, std::size_t wanted = kTiffBufferBytes) {
    count = run.input_source.read(bytes.data(), wanted);
  }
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

void apply_entry(RunState& run, std::uint16_t tag, std::uint32_t value, std::uint16_t type,
                 std::uint32_t count, StripOffsets& strips) {
  PictureInfo& p = run.picture;
  switch (tag) {
    case kTagImageWidth:
      // Stored unsigned; a width beyond 16 bits is far too wide for the row buffers.
      p.width = static_cast<std::int32_t>(value > 65535 ? 65535 : value);
      break;
    case kTagImageLength:
      if (value > 65535) refuse(run, "kalmosa: Only up to 65535 rows supported");
      p.rows = static_cast<std::int32_t>(value);
      break;
    case kTagBitsPerSample:
      if (value > 8) refuse_with_hint(run, kSaveAsPngHint, "Only up to 256 greyshades supported");
      if (value >= 2) {
        p.grey = true;
        p.bits_per_sample = static_cast<std::int16_t>(value);
      }
      break;
    case kTagCompression:
      if (value >= 2) refuse_with_hint(run, kSaveAsPngHint, "No compression supported");
      break;
    case kTagPhotometric:
      if (value > 1) refuse_with_hint(run, kSaveAsPngHint, "No RGB colours supported");
      if (value == 0) p.invert = !p.invert;  // white is zero
      p.white_bit = p.invert ? 0 : 1;
      p.white_byte = p.invert ? 0x00 : 0xFF;
      p.max_grey = 15;
      break;
    case kTagStripOffsets:
      strips = {true, type, count, value};
      break;
    case kTagSamplesPerPixel:
      if (value != 1) refuse(run, "Only monochrome images supported");
      break;
    default:
      break;  // rows per strip, the grey response and everything else change nothing
  }
}

// The first strip's offset when the strip offsets tag holds more than one.
std::int64_t first_strip_offset(RunState& run, TiffBuffer& buffer, const StripOffsets& strips) {
  // Two 16-bit offsets fit the entry itself, and the first of them is the value read.
  if (strips.type == kTypeShort && strips.count == 2) return strips.value;
  seek_file(run, run.input, strips.value);
  buffer.fill(run, 4);
  return strips.type == kTypeShort ? buffer.word(0) : buffer.dword(0);
}

// The one choice between the two TIFF readers.
bool read_through_library(RunState& run) {
  InputFileSource source(run);
  const bool in_place = tiff_reads_in_place(source);
  source.check();
  if (!in_place) read_into_work_file(run, decode_tiff_library);
  return !in_place;
}

}  // namespace

void read_tiff_picture(RunState& run) {
  if (read_through_library(run)) return;
  seek_file(run, run.input, 0);
  ConversionTarget target(run);
  TiffBuffer buffer;
  buffer.fill(run);
  buffer.little_endian = buffer.byte(1) == 0x49;

  const std::uint32_t directory = buffer.dword(4);
  if (directory > kLastDirectoryOffset) refuse_with_hint(run, kSaveAsPngHint, "I can't digest this");

  const std::uint16_t entries = buffer.word(directory);
  std::uint32_t position = directory + 2;
  StripOffsets strips;
  for (std::uint32_t e = 0; e < entries; ++e) {
    const std::uint16_t tag = buffer.word(position);
    const std::uint16_t type = buffer.word(position + 2);
    const std::uint32_t count = buffer.dword(position + 4);
    const std::uint32_t value = type == kTypeShort ? buffer.word(position + 8) : buffer.dword(position + 8);
    apply_entry(run, tag, value, type, count, strips);
    // Values that do not fit the entry stand elsewhere; the entry holds their 32-bit
    // position, whose high half a 16-bit read takes in big-endian order.
    if (tag == kTagStripOffsets && type == kTypeShort && count > 2) strips.value = buffer.dword(position + 8);
    position += 12;
    if (position >= buffer.count) {
      // The directory is taken to go on in the following bytes of the file. Once the file
      // has run out every further entry reads as zeros, which is no tag at all.
      if (buffer.count == 0) break;
      buffer.fill(run);
      position = 0;
    }
  }

  std::int64_t data_offset = run.picture.data_offset;
  if (strips.found) data_offset = strips.count == 1 ? strips.value : first_strip_offset(run, buffer, strips);

  // A picture read in place has no other test of its width, and rows of no bytes would
  // never advance the later stages.
  if (data_offset != 0 && run.picture.width < 1) refuse(run, "Width not correct!");
  const PictureInfo& p = run.picture;
  if (p.width > 0 && p.rows > 0 && (std::int64_t{p.width} * p.bits_per_sample + 7) / 8 <= kRowBufferBytes)
    target.announce_size(static_cast<std::uint32_t>(p.width), static_cast<std::uint32_t>(p.rows), !p.grey);
  target.hand_over_in_place(data_offset);
}

}  // namespace kalmosa
