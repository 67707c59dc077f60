// The PNG reader: libspng decodes 8-bit pictures without a palette or a transparent colour
// in their own layout, every other one to 16-bit RGBA with the transparency applied; the
// rows become greys here (alpha over white, colour through the palette formula, high
// bytes), 1-bit grey and palette pictures stay black and white. Only the default image is
// read, the first frame of an animation.
#include <spng.h>

#include <memory>
#include <string>
#include <vector>

#include "readers/decoders.hpp"
#include "readers/interlaced_passes.hpp"
#include "readers/picture_output.hpp"

namespace kalmosa {

namespace {

constexpr const char* kNoScratch = "no room for the passes of an interlaced PNG picture in a scratch file";

// Interlaced pictures wait whole in a scratch file before their rows are written; the
// largest is bounded as it was when they were gathered (reduced) in memory.
constexpr std::size_t kLargestGathering = std::size_t{256} << 20;

// Ancillary chunks are kept in memory by the decoder; this bounds each and all of them
// (image data is streamed and not counted).
constexpr std::size_t kChunkCache = std::size_t{16} << 20;

#ifdef KALMOSA_FUZZ_IGNORES_CHECKSUMS
// Fuzzing only: nearly every mutation breaks a chunk CRC or the zlib Adler-32, and the
// decoder would stop there instead of reaching what lies behind them.
constexpr int kContextFlags = SPNG_CTX_IGNORE_ADLER32;
constexpr int kCrcAction = SPNG_CRC_USE;
#else
constexpr int kContextFlags = 0;
constexpr int kCrcAction = SPNG_CRC_ERROR;
#endif

int read_from_source(spng_ctx*, void* user, void* dest, std::size_t length) {
  auto* source = static_cast<ByteSource*>(user);
  auto* out = static_cast<std::uint8_t*>(dest);
  std::size_t done = 0;
  while (done < length) {
    std::size_t got = source->read(out + done, length - done);
    if (got == 0) return SPNG_IO_EOF;
    done += got;
  }
  return 0;
}

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

std::string problem_of(int code) {
  if (code == SPNG_IO_EOF) return "the PNG file ends early";
  if (code == SPNG_ESIGNATURE) return "not a PNG file";
  if (code == SPNG_EUSER_WIDTH || code == SPNG_EUSER_HEIGHT)
    return "a PNG picture more than " + std::to_string(kLargestSide) + " pixels wide or high is not read";
  // Text and profile chunks the decoder keeps have reached its cap: too large, not broken.
  if (code == SPNG_ECHUNK_LIMITS)
    return "the PNG file's text or other extra chunks take more than " + std::to_string(kChunkCache >> 20) +
           " MB, too large for this reader; save the picture without them";
  return std::string("broken PNG file: ") + spng_strerror(code);
}

// Samples per pixel of a picture decoded in its own layout, or 0 for 16-bit RGBA: 8-bit
// grey or colour, with or without alpha, without a transparent colour. Looking for the transparent colour reads
// the chunks before the image; a fault there goes to `code`, as decoding would find it.
int own_layout_channels(spng_ctx* ctx, const spng_ihdr& ihdr, int& code) {
  if (ihdr.bit_depth != 8 || ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) return 0;
  spng_trns trns{};
  const int found = spng_get_trns(ctx, &trns);
  if (found != SPNG_ECHUNKAVAIL) {
    code = found;
    return 0;
  }
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE: return 1;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
    case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: return 4;
    default: return 0;
  }
}

}  // namespace

std::string decode_png(ByteSource& source, PictureTarget& target) {
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(kContextFlags));
  if (!ctx) return "no memory for the PNG decoder";
  spng_set_png_stream(ctx.get(), read_from_source, &source);
  spng_set_image_limits(ctx.get(), kLargestSide, kLargestSide);
  spng_set_chunk_limits(ctx.get(), kChunkCache, kChunkCache);
  spng_set_crc_action(ctx.get(), kCrcAction, kCrcAction);

  spng_ihdr ihdr{};
  if (int code = spng_get_ihdr(ctx.get(), &ihdr)) return problem_of(code);
  const bool colour = ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR ||
                      ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                      ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
  const bool bilevel = ihdr.bit_depth == 1;  // grey or palette of two entries

  const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  // 8-bit pictures without a palette or a transparent colour are decoded as stored, a
  // quarter to an eighth of the bytes of 16-bit RGBA and the same greys.
  int trns_code = 0;
  const int own_channels = own_layout_channels(ctx.get(), ihdr, trns_code);
  if (trns_code != 0) return problem_of(trns_code);
  const std::size_t row_size = std::size_t{ihdr.width} * (own_channels > 0 ? own_channels : 4 * sizeof(std::uint16_t));
  std::vector<std::uint16_t> rgba(own_channels > 0 ? 0 : std::size_t{ihdr.width} * 4);
  std::vector<std::uint8_t> own(own_channels > 0 ? row_size : 0);
  std::vector<std::uint8_t> grey(ihdr.width);
  const int format = own_channels > 0 ? SPNG_FMT_PNG : SPNG_FMT_RGBA16;
  const int flags = own_channels > 0 ? SPNG_DECODE_PROGRESSIVE : SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE;
  if (int code = spng_decode_image(ctx.get(), nullptr, 0, format, flags)) return problem_of(code);
  // Alpha 0 is paper; only pictures that can have it look for it.
  spng_trns trns{};
  const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || spng_get_trns(ctx.get(), &trns) == 0;
  std::vector<std::uint8_t> paper(alpha ? ihdr.width : 0);
  // The paper flags of `count` pixels of the decoded row, from pixel `x` on every `step`;
  // false when none is paper.
  auto find_paper = [&](std::uint32_t x, std::uint32_t step, std::uint32_t count) {
    if (!alpha) return false;
    if (own_channels == 0) {
      if (step == 1) return paper_of_rgba16(rgba.data() + std::size_t{x} * 4, count, paper.data());
      bool any = false;
      for (std::uint32_t k = 0; k < count; ++k, x += step)
        any = paper_of_rgba16(rgba.data() + std::size_t{x} * 4, 1, paper.data() + k) || any;
      return any;
    }
    if (step == 1) return paper_of_png8(own.data() + std::size_t{x} * own_channels, count, own_channels, paper.data());
    bool any = false;
    for (std::uint32_t k = 0; k < count; ++k, x += step)
      any = paper_of_png8(own.data() + std::size_t{x} * own_channels, 1, own_channels, paper.data() + k) || any;
    return any;
  };

  GreyRows& rows = target.begin(ihdr.width, ihdr.height, bilevel, 1);
  if (interlaced && rows.placed_bytes() > kLargestGathering)
    return "an interlaced PNG picture this large is not read; save it without interlacing";
  // The passes wait in a scratch file, not in memory, until the last one is in.
  InterlacedPasses passes(ihdr.width, ihdr.height, target.scratch_folder());
  int code = 0;
  do {
    spng_row_info info{};
    if ((code = spng_get_row_info(ctx.get(), &info)) != 0) break;
    code = spng_decode_row(ctx.get(), own_channels > 0 ? static_cast<void*>(own.data()) : rgba.data(), row_size);
    if (code != 0 && code != SPNG_EOI) break;
    if (own_channels > 0 && !interlaced) {
      grey_of_png8(own.data(), ihdr.width, own_channels, grey.data());
      rows.push(grey.data(), find_paper(0, 1, ihdr.width) ? paper.data() : nullptr);
      continue;
    }
    if (!interlaced) {
      grey_of_rgba16(rgba.data(), ihdr.width, colour, grey.data());
      rows.push(grey.data(), find_paper(0, 1, ihdr.width) ? paper.data() : nullptr);
      continue;
    }
    // The decoder sets only this pass's columns of the row.
    const std::uint32_t start = kInterlacePasses[info.pass].column_start;
    const std::uint32_t step = kInterlacePasses[info.pass].column_step;
    std::uint32_t count = 0;
    if (own_channels > 0) {
      for (std::uint32_t x = start; x < ihdr.width; x += step, ++count)
        grey_of_png8(own.data() + std::size_t{x} * own_channels, 1, own_channels, grey.data() + count);
    } else {
      for (std::uint32_t x = start; x < ihdr.width; x += step, ++count)
        grey_of_rgba16(rgba.data() + std::size_t{x} * 4, 1, colour, grey.data() + count);
    }
    if (!passes.add(info.pass, grey.data(), count)) return kNoScratch;
    // The greys wait in the scratch file; the paper flags go to the mask at once.
    rows.place_paper(info.row_num, start, step, find_paper(start, step, count) ? paper.data() : nullptr, count);
  } while (code == 0);
  if (code != SPNG_EOI) return problem_of(code);
  // What follows the image up to its end marker must be sound as well.
  if ((code = spng_decode_chunks(ctx.get())) != 0) return problem_of(code);
  if (interlaced && !passes.replay([&rows](const std::uint8_t* row) { rows.push(row); })) return kNoScratch;
  return "";
}

void read_png_picture(RunState& run) { read_into_work_file(run, decode_png); }

}  // namespace kalmosa
