// The PNG reader: libspng decodes every colour type, depth and interlace method to 16-bit
// RGBA with the transparency applied; the rows become greys here (alpha over white,
// colour through the palette formula, high bytes), 1-bit grey and palette pictures stay
// black and white. Only the default image is read, the first frame of an animation.
#include <spng.h>

#include <memory>
#include <string>
#include <vector>

#include "readers/decoders.hpp"
#include "readers/picture_output.hpp"

namespace kalmosa {

namespace {

// Columns of the seven interlace passes.
constexpr std::uint32_t kPassStart[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr std::uint32_t kPassStep[7] = {8, 8, 4, 4, 2, 2, 1};

// Interlaced pictures are gathered whole (reduced) before their rows are written.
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

  const std::size_t row_size = std::size_t{ihdr.width} * 4;
  std::vector<std::uint16_t> rgba(row_size);
  std::vector<std::uint8_t> grey(ihdr.width);
  if (int code = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE))
    return problem_of(code);
  // Alpha 0 is paper; only pictures that can have it look for it.
  spng_trns trns{};
  const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || spng_get_trns(ctx.get(), &trns) == 0;
  std::vector<std::uint8_t> paper(alpha ? ihdr.width : 0);

  GreyRows& rows = target.begin(ihdr.width, ihdr.height, bilevel, 1);
  const bool interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;
  if (interlaced && rows.placed_bytes() > kLargestGathering)
    return "an interlaced PNG picture this large is not read; save it without interlacing";
  int code = 0;
  do {
    spng_row_info info{};
    if ((code = spng_get_row_info(ctx.get(), &info)) != 0) break;
    code = spng_decode_row(ctx.get(), rgba.data(), row_size * sizeof(std::uint16_t));
    if (code != 0 && code != SPNG_EOI) break;
    if (!interlaced) {
      grey_of_rgba16(rgba.data(), ihdr.width, colour, grey.data());
      rows.push(grey.data(), alpha && paper_of_rgba16(rgba.data(), ihdr.width, paper.data()) ? paper.data() : nullptr);
      continue;
    }
    // The decoder sets only this pass's columns of the row.
    const std::uint32_t start = kPassStart[info.pass], step = kPassStep[info.pass];
    std::uint32_t count = 0;
    bool any_paper = false;
    for (std::uint32_t x = start; x < ihdr.width; x += step, ++count) {
      grey_of_rgba16(rgba.data() + std::size_t{x} * 4, 1, colour, grey.data() + count);
      if (alpha) any_paper = paper_of_rgba16(rgba.data() + std::size_t{x} * 4, 1, paper.data() + count) || any_paper;
    }
    rows.place(info.row_num, start, step, grey.data(), any_paper ? paper.data() : nullptr, count);
  } while (code == 0);
  if (code != SPNG_EOI) return problem_of(code);
  // What follows the image up to its end marker must be sound as well.
  if ((code = spng_decode_chunks(ctx.get())) != 0) return problem_of(code);
  return "";
}

void read_png_picture(RunState& run) { read_into_work_file(run, decode_png); }

}  // namespace kalmosa
