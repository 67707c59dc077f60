// Every reader, apart from any conversion: each reads a picture from a byte source into a
// picture target and returns the problem that stopped it, or none. Readers that move about
// in the file take a SeekableSource. Beside each, the signature test of the format's first
// bytes, where the format has one (GEM IMG and CUT have none).
#pragma once

#include <cstddef>
#include <cstdint>

#include "readers/picture_problem.hpp"
#include "readers/picture_target.hpp"
#include "run/byte_reader.hpp"

namespace kalmosa {

PictureProblem decode_png(ByteSource& source, PictureTarget& target);
PictureProblem decode_jpeg(ByteSource& source, PictureTarget& target);
PictureProblem decode_pnm(ByteSource& source, PictureTarget& target);
PictureProblem decode_gif(ByteSource& source, PictureTarget& target);
PictureProblem decode_pcx(SeekableSource& source, PictureTarget& target);
PictureProblem decode_iff(SeekableSource& source, PictureTarget& target);
PictureProblem decode_bmp(ByteSource& source, PictureTarget& target);
PictureProblem decode_img(ByteSource& source, PictureTarget& target);
PictureProblem decode_tiff(SeekableSource& source, PictureTarget& target);
PictureProblem decode_cut(ByteSource& source, PictureTarget& target);

// A reader's decode function, of either kind.
class Decoder {
 public:
  using Sequential = PictureProblem (*)(ByteSource&, PictureTarget&);
  using Seeking = PictureProblem (*)(SeekableSource&, PictureTarget&);

  constexpr Decoder() = default;
  constexpr Decoder(Sequential decode) : sequential_(decode) {}
  constexpr Decoder(Seeking decode) : seeking_(decode) {}

  PictureProblem operator()(SeekableSource& source, PictureTarget& target) const {
    return seeking_ != nullptr ? seeking_(source, target) : sequential_(source, target);
  }
  explicit operator bool() const { return sequential_ != nullptr || seeking_ != nullptr; }
  bool operator==(const Decoder&) const = default;

 private:
  Sequential sequential_ = nullptr;
  Seeking seeking_ = nullptr;
};

// The longest start of a file that a signature test looks at.
inline constexpr std::size_t kSignatureBytes = 18;

// A signature test: the usual extension of the format (in lower case) when the first
// `count` bytes of a file are its signature, else nullptr.
using Signature = const char* (*)(const std::uint8_t* bytes, std::size_t count);

const char* png_signature(const std::uint8_t* bytes, std::size_t count);
const char* jpeg_signature(const std::uint8_t* bytes, std::size_t count);
const char* pnm_signature(const std::uint8_t* bytes, std::size_t count);
const char* gif_signature(const std::uint8_t* bytes, std::size_t count);
const char* pcx_signature(const std::uint8_t* bytes, std::size_t count);
const char* iff_signature(const std::uint8_t* bytes, std::size_t count);
const char* bmp_signature(const std::uint8_t* bytes, std::size_t count);
const char* tiff_signature(const std::uint8_t* bytes, std::size_t count);

}  // namespace kalmosa
