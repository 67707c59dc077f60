// Reading 4000 x 3000 photographs as TIFF through libtiff (LZW strips, Deflate tiles,
// RGBA with alpha, and uncompressed grey with the directory after the data, as ImageMagick
// writes it), and a black-and-white page of 65535 x 65535 pixels with two dots in LZW and
// Deflate strips, reduced by 1:3: time per picture, pixels per second and the peak
// resident memory of the process so far. The pictures are written scanline by scanline or
// tile by tile, so that the peak is the readers' own.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <vector>

#include "bench_support.hpp"
#include "driver/formats.hpp"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// The cast keeps the low eight bits, so a sum outside 0 to 255 wraps: for k = 2 at x = 0, y = 2999
// it is 200 - 230 + 0 = -30, stored as 226. Any x and y from zero up give a value, also past the
// picture's edge, which the tiles rely on.
std::uint8_t sample(int x, int y, int k) {
  switch (k) {
    case 0: return static_cast<std::uint8_t>((x / 9) * 3 + (y / 7) + ((x * y) >> 11));
    case 1: return static_cast<std::uint8_t>((x + y) / 23 + ((x ^ y) & 7));
    case 2: return static_cast<std::uint8_t>(200 - (y / 13) + (x / 31));
    default: return static_cast<std::uint8_t>(x < 400 ? 0 : 255);  // a transparent margin
  }
}

enum class Kind { lzw_strips, deflate_tiles, rgba, grey_uncompressed };

void write_tiff(const char* name, Kind kind) {
  TIFF* tif = TIFFOpen(name, "w");
  const int samples = kind == Kind::rgba ? 4 : kind == Kind::grey_uncompressed ? 1 : 3;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  if (kind == Kind::rgba) {
    // A fourth sample beyond the three of RGB has to be declared as extra. Unassociated alpha
    // means the colours are not multiplied by it, so the transparent margin keeps its colours.
    const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(tif, TIFFTAG_COMPRESSION,
               kind == Kind::grey_uncompressed ? COMPRESSION_NONE
               : kind == Kind::deflate_tiles ? COMPRESSION_ADOBE_DEFLATE
                                             : COMPRESSION_LZW);
  if (kind == Kind::deflate_tiles) {
    constexpr int kTile = 256;
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
    std::vector<std::uint8_t> tile(std::size_t{kTile} * kTile * 3);
    for (int ty = 0; ty < kHeight; ty += kTile)
      for (int tx = 0; tx < kWidth; tx += kTile) {
        // TIFF tiles all have the full size, so those at the edges are filled beyond the picture:
        // the last column starts at x = 3840 and runs to 4095, the last row at y = 2816 and runs
        // to 3071.
        for (int y = 0; y < kTile; ++y)
          for (int x = 0; x < kTile; ++x)
            for (int k = 0; k < 3; ++k) tile[(static_cast<std::size_t>(y) * kTile + static_cast<std::size_t>(x)) * 3 + k] = sample(tx + x, ty + y, k);
        TIFFWriteTile(tif, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0, 0);
      }
  } else {
    // Grey goes into one strip of 12,000,000 bytes; the others get 188 strips, the last with only
    // 8 rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kind == Kind::grey_uncompressed ? kHeight : 16);
    std::vector<std::uint8_t> row(std::size_t{kWidth} * static_cast<std::size_t>(samples));
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        for (int k = 0; k < samples; ++k) row[static_cast<std::size_t>(x) * samples + k] = sample(x, y, k);
      TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0);
    }
  }
  // Closing flushes the last strip and writes the directory, so it must come before the file is
  // read.
  TIFFClose(tif);
}

// The library may call this several times while it settles the iteration count, and each call
// writes the picture anew before timing.
void BM_ReadTiff(benchmark::State& state, const char* name, Kind kind) {
  kalmosa::bench::ScratchFolder folder;
  write_tiff(name, kind);
  kalmosa::bench::time_reader(state, name, kalmosa::reader_of("TIFF"), static_cast<double>(kWidth) * kHeight);
}
constexpr std::uint32_t kPageSide = 65535;

// The page min-is-white, 1 for black, in strips of 256 rows.
void write_page(const char* name, std::uint16_t compression) {
  TIFF* tif = TIFFOpen(name, "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kPageSide);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kPageSide);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 256);
  // 65535 bits round up to 8192 bytes, leaving one padding bit at the end of each row.
  std::vector<std::uint8_t> row((kPageSide + 7) / 8);
  for (std::uint32_t y = 0; y < kPageSide; ++y) {
    // The buffer is shared by all rows, so without this a dot would run on down the page.
    std::fill(row.begin(), row.end(), std::uint8_t{0});
    // The highest bit is the leftmost pixel: this dot is at column 37 * 8 = 296, the next at 45 *
    // 8 + 3 = 363. Both rows fall in strip 117, rows 29952 to 30207.
    if (y == 30000) row[37] = 0x80;
    if (y == 30090) row[45] = 0x10;
    TIFFWriteScanline(tif, row.data(), y, 0);
  }
  TIFFClose(tif);
}

void BM_ReadPage(benchmark::State& state, const char* name, std::uint16_t compression) {
  kalmosa::bench::ScratchFolder folder;
  write_page(name, compression);
  // The product is 4,294,836,225, more than an int holds, hence the double.
  kalmosa::bench::time_reader(state, name, kalmosa::reader_of("TIFF"), static_cast<double>(kPageSide) * kPageSide);
}
BENCHMARK_CAPTURE(BM_ReadPage, lzw_1bit, "page-lzw.tif", std::uint16_t{COMPRESSION_LZW})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPage, deflate_1bit, "page-deflate.tif", std::uint16_t{COMPRESSION_ADOBE_DEFLATE})
    ->Unit(benchmark::kMillisecond);

// Benchmarks run in the order registered by default, and the peak memory is the process's so far,
// so these figures include what the pages above needed.
BENCHMARK_CAPTURE(BM_ReadTiff, grey_uncompressed, "grey.tif", Kind::grey_uncompressed)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTiff, lzw_strips, "lzw.tif", Kind::lzw_strips)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTiff, deflate_tiles, "tiles.tif", Kind::deflate_tiles)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTiff, rgba, "rgba.tif", Kind::rgba)->Unit(benchmark::kMillisecond);

}  // namespace
