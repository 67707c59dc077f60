#include "readers/signatures.hpp"

#include <cstring>
#include <initializer_list>

namespace kalmosa {

namespace {

bool starts_with(const std::uint8_t* bytes, std::size_t count, const char* text, std::size_t length) {
  return count >= length && std::memcmp(bytes, text, length) == 0;
}

// BMP has only two letters of its own; the size of its info header, one of the few
// versions there are, makes it sure.
bool is_bmp(const std::uint8_t* b, std::size_t count) {
  if (count < 18 || b[0] != 'B' || b[1] != 'M') return false;
  const std::uint32_t info = b[14] | b[15] << 8 | b[16] << 16 | static_cast<std::uint32_t>(b[17]) << 24;
  for (std::uint32_t size : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
    if (info == size) return true;
  return false;
}

// PCX: the maker byte, a known version, run-length coding or none, and a usual depth.
bool is_pcx(const std::uint8_t* b, std::size_t count) {
  if (count < 4 || b[0] != 0x0A || b[2] > 1) return false;
  const bool version = b[1] == 0 || (b[1] >= 2 && b[1] <= 5);
  const bool depth = b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8;
  return version && depth;
}

bool is_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

PictureSignature picture_signature(const std::uint8_t* b, std::size_t count) {
  if (starts_with(b, count, "\x89PNG\r\n\x1a\n", 8)) return {"PNG", "png"};
  if (count >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return {"JPEG", "jpg"};
  if (starts_with(b, count, "GIF87a", 6) || starts_with(b, count, "GIF89a", 6)) return {"GIF", "gif"};
  if (starts_with(b, count, "II*\0", 4) || starts_with(b, count, "MM\0*", 4)) return {"TIFF", "tif"};
  if (count >= 12 && std::memcmp(b, "FORM", 4) == 0 &&
      (std::memcmp(b + 8, "ILBM", 4) == 0 || std::memcmp(b + 8, "PBM ", 4) == 0))
    return {"IFF", "iff"};
  if (is_bmp(b, count)) return {"BMP", "bmp"};
  if (count >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' && is_space(b[2])) {
    static const char* const kExtensions[] = {"pbm", "pgm", "ppm"};
    return {"netpbm", kExtensions[(b[1] - '1') % 3]};
  }
  if (is_pcx(b, count)) return {"PCX", "pcx"};
  return {"", ""};
}

}  // namespace kalmosa
