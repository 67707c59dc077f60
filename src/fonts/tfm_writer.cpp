// TFM files: the design size and the fix_word widths and heights of every font, and the
// metric file TeX reads them from. The characters are plain rectangles: no depths, italic
// corrections, ligatures, kerns or parameters.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "fonts/font_work.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "fonts/fix_word.hpp"
#include "run/byte_order.hpp"
#include "fonts/font_names.hpp"
#include "fonts/fonts.hpp"

namespace kalmosa {

namespace {

constexpr int kFirstCode = 33;  // "!", the first of the character codes
constexpr int kLastCode = 127;
constexpr FixWord kOnePoint = kFixUnity;
// A fix_word in a TFM file must stay below 16.0; 15 leaves room for the rounding.
constexpr double kLargestRatio = 15.0;
// A fix_word holds design sizes below 2048 pt and TeX loads fonts at sizes below that;
// one point less stays clear of both in the macro file's decimals too.
constexpr double kLargestDesignSize = 2047.0 * kOnePoint;

// Round to the nearest integer, halves away from zero.
std::int32_t round_fix(double value) { return static_cast<std::int32_t>(std::round(value)); }


// The TFM image of one font, at most 4 * (27 + 95 + 6) bytes, big-endian.
class TfmImage {
 public:
  void half(std::uint32_t v) { size_ = put_big_endian(bytes_, size_, v, 2); }
  void word(std::uint32_t v) { size_ = put_big_endian(bytes_, size_, v, 4); }
  void byte(std::uint32_t v) { size_ = put_big_endian(bytes_, size_, v, 1); }
  // A length-prefixed string padded with zero bytes to `field` bytes.
  void string_field(const char* text, int length, int field) {
    byte(static_cast<std::uint32_t>(length));
    for (int i = 0; i < length; ++i) byte(static_cast<std::uint8_t>(text[i]));
    for (int i = length + 1; i < field; ++i) byte(0);
  }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return size_; }

 private:
  std::vector<std::uint8_t> bytes_ = std::vector<std::uint8_t>(4 * (27 + 95 + 6));
  std::size_t size_ = 0;
};

// Creates the TFM file of `font` on run.output, falling back to the current folder when
// TEXFONTS names a folder that is missing or may not be written.
std::string create_tfm_file(RunState& run, FontWork& fw, int font) {
  const std::string path = create_output_at(run, fw, tfm_file_place(run, font));
  if (run.io_code != 0) fail_file(run, "error occurred when allocating tfmfile ", path);
  return path;
}

}  // namespace

void write_tfm_file(RunState& run, FontWork& fw, int font) {
  FontLayout& layout = fw.layout;
  const double h_res = run.settings.h_resolution;
  const double v_res = run.settings.v_resolution;

  int ec = kLastCode;
  while (ec > kFirstCode && layout.height(font, ec) == 0) --ec;
  const int bc = kFirstCode;

  const std::string path = create_tfm_file(run, fw, font);
  run.console.sayln("generating tfmfile ", path);

  const int first_w = layout.width(font, bc);
  const int first_h = layout.height(font, bc);
  // A fix_word design size stays below 2048 pt; the largest cells at very low resolutions
  // would reach past it.
  const double design_wanted = points_fix(first_h > first_w ? first_h : first_w, h_res);
  std::int32_t design = round_fix(std::min(design_wanted, kLargestDesignSize));
  // TeX refuses a design size below 1 pt and any width or height of 16 design sizes or
  // more; small first cells and very unequal resolutions would give such a font, so the
  // design size is raised to where every dimension fits.
  double floor = kOnePoint;
  for (int c = bc; c <= ec; ++c) {
    if (layout.height(font, c) == 0) continue;
    floor = std::max(floor, points_fix(layout.width(font, c), h_res) / kLargestRatio);
    floor = std::max(floor, points_fix(layout.height(font, c), v_res) / kLargestRatio);
  }
  if (design < floor) design = static_cast<std::int32_t>(std::ceil(floor));
  layout.design_size[font] = design;

  for (int c = bc; c <= ec; ++c) {
    const int i = FontLayout::index(font, c);
    layout.tfm_height[i] =
        round_fix(((layout.cell_height[i] / v_res * kTfmScaledPointsPerInch) / design) * kTfmFixPerDesignSize);
    layout.tfm_width[i] =
        round_fix(((layout.cell_width[i] / h_res * kTfmScaledPointsPerInch) / design) * kTfmFixPerDesignSize);
  }

  const std::int32_t h1 = layout.tfm_height[FontLayout::index(font, bc)];
  const std::int32_t w1 = layout.tfm_width[FontLayout::index(font, bc)];
  std::int32_t h2 = h1;
  std::int32_t w2 = w1;
  int nh = 2;
  int nw = 2;
  for (int c = bc; c <= ec; ++c) {
    const int i = FontLayout::index(font, c);
    const std::int32_t height = layout.tfm_height[i];
    if (height != 0 && height != h1 && height != h2) {
      h2 = height;
      ++nh;
    }
    const std::int32_t width = layout.tfm_width[i];
    if (width != 0 && width != w1 && width != w2) {
      w2 = width;
      ++nw;
    }
  }
  if (nh > 3) refuse(run, "more than 2 heights, should be impossible");
  if (nw > 3) refuse(run, "more than 2 widths, should be impossible");

  constexpr int lh = 17;
  constexpr int nd = 2;
  constexpr int ni = 2;
  const int lf = 6 + lh + (ec - bc + 1) + nw + nh + nd + ni;

  TfmImage tfm;
  for (int v : {lf, lh, bc, ec, nw, nh, nd, ni, 0, 0, 0, 0}) tfm.half(static_cast<std::uint32_t>(v));
  tfm.word(0);  // checksum
  tfm.word(static_cast<std::uint32_t>(design));
  tfm.string_field("Graphic", 7, 40);
  tfm.string_field("Bitmap", 6, 20);
  for (int c = bc; c <= ec; ++c) {
    const int i = FontLayout::index(font, c);
    const std::int32_t width = layout.tfm_width[i];
    const std::int32_t height = layout.tfm_height[i];
    tfm.byte(width == 0 ? 0 : width == w1 ? 1 : 2);
    tfm.byte(height == 0 ? 0 : height == h1 ? 0x10 : 0x20);
    tfm.half(0);
  }
  tfm.word(0);
  tfm.word(static_cast<std::uint32_t>(w1));
  if (nw == 3) tfm.word(static_cast<std::uint32_t>(w2));
  tfm.word(0);
  tfm.word(static_cast<std::uint32_t>(h1));
  if (nh == 3) tfm.word(static_cast<std::uint32_t>(h2));
  for (int i = 0; i < nd + ni; ++i) tfm.word(0);

  write_unchecked(run, run.output, tfm.data(), tfm.size());
  close_file(run, run.output);
}

}  // namespace kalmosa
