// Packing whole fonts into PK files: a 300-dpi font of 21 halftoned cells of 144 x 150
// pixels (packed runs and repeat rows), and a font of 76 noise cells of 32 x 212 that fill
// the raster_buffer (raw bitmaps, a file beyond the fixed output buffer).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "fonts/font_work.hpp"
#include "bench_support.hpp"
#include "run/run.hpp"
#include "fonts/font_work.hpp"
#include "fonts/pk_writer.hpp"

namespace {

using kalmosa::RunState;

// Lays out `count` cells of w x h pixels, black where black(k, x, y) holds.
template <typename Black>
void lay_out_font(kalmosa::FontWork& fw, int count, int w, int h, Black black) {
  const int stride = (w + 31) / 32 * 4;
  fw.raster.clear();
  std::uint32_t at = 4;
  for (int k = 0; k < count; ++k) {
    const int code = kalmosa::kCharacterCodes[k];
    fw.raster.raster_offset[code] = at;
    fw.layout.width(0, code) = static_cast<std::uint16_t>(w);
    fw.layout.height(0, code) = static_cast<std::uint16_t>(h);
    fw.layout.tfm_width[kalmosa::FontLayout::index(0, code)] = 1006633;
    for (int y = 0; y < h; ++y, at += stride) {
      std::uint8_t* row = fw.raster_buffer.data() + at;
      std::fill(row, row + stride, 0);
      for (int x = 0; x < w; ++x)
        if (black(k, x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
  }
}

void pack_font(benchmark::State& state, RunState& run, kalmosa::FontWork& fw, int count, std::size_t pixels_per_font) {
  const auto offsets = fw.raster;
  for (auto _ : state) {
    fw.raster = offsets;
    run.console.clear_captured();
    kalmosa::open_pk_file(run, fw, 0);
    for (int c = 0; c < 128; ++c)
      if (fw.raster.raster_offset[c] != 0) kalmosa::pack_character(run, fw, 0, c);
    kalmosa::finish_pk_file(run, fw, 0);
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels_per_font / 8));
}

// A run named "bench" at the given resolutions, working in a folder of its own.
struct NamedRun {
  kalmosa::bench::ScratchFolder folder;
  kalmosa::bench::BenchRun bench;
  RunState& run = bench.run;
  kalmosa::FontWork fw;

  NamedRun(double h_resolution, double v_resolution) {
    run.tex_name = "bench";
    run.settings.h_resolution = h_resolution;
    run.settings.v_resolution = v_resolution;
  }
};

void BM_PackHalftoneFont(benchmark::State& state) {
  NamedRun bench(300, 300);
  RunState& run = bench.run;
  kalmosa::FontWork fw;
  // A 4 x 4 ordered dither of a grey that changes from cell to cell and across each cell.
  static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  lay_out_font(fw, 21, 144, 150, [](int k, int x, int y) {
    const int grey = (k * 3 + x / 10 + y / 40) % 17;
    return kBayer[y % 4][x % 4] < grey;
  });
  pack_font(state, run, fw, 21, 21 * 144 * 150);
}
BENCHMARK(BM_PackHalftoneFont);

void BM_PackNoiseFont(benchmark::State& state) {
  NamedRun bench(64, 424);
  RunState& run = bench.run;
  kalmosa::FontWork fw;
  std::mt19937 rng(5);
  lay_out_font(fw, 76, 32, 212, [&](int, int, int) { return rng() % 2 == 0; });
  pack_font(state, run, fw, 76, 76 * 32 * 212);
}
BENCHMARK(BM_PackNoiseFont);

}  // namespace
