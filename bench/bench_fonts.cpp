// A whole conversion of the largest black-and-white picture that still fits in 26 fonts at
// 300 dpi: 21 x 26 cells of 144 x 150 pixels (3024 x 3900 pixels), drawn with rings, fine
// hatching and noise so that the packer meets runs, repeated rows and raw bitmaps.
// Reports the peak resident memory of the process next to the time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "driver/driver.hpp"

namespace {

constexpr int kWidth = 144 * 21;
constexpr int kHeight = 150 * 26;
constexpr int kRowBytes = kWidth / 8;

bool black_at(int x, int y, std::uint32_t& noise) {
  const int dx = x - kWidth / 2;
  const int dy = y - kHeight / 2;
  const long long r2 = static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy;
  if (y < kHeight / 3) return (r2 / 4000) % 3 == 0;                  // rings: long runs
  if (y < 2 * kHeight / 3) return x % 5 < 2 || (y / 7) % 4 == 0;     // hatching: repeated rows
  noise = noise * 1664525u + 1013904223u;                            // noise: raw bitmaps
  return (noise >> 28) < 7;
}

void write_picture(const char* path) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kRowBytes) * kHeight, 0xFF);
  std::uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (black_at(x, y, noise)) bytes[y * kRowBytes + x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
  bytes[0] &= 0x7F;  // the corners fix the ink box to the whole picture
  bytes.back() &= 0xFE;
  kalmosa::bench::write_bytes(path, bytes);
}

void BM_LargestPictureIn26Fonts(benchmark::State& state) {
  kalmosa::bench::ScratchFolder folder;
  write_picture("bench.raw");
  const std::vector<std::string> parameters{"-l" + std::to_string(kRowBytes), "-fbench", "bench.raw"};
  for (auto _ : state) {
    kalmosa::bench::BenchRun bench;
    kalmosa::RunState& run = bench.run;
    if (kalmosa::run_kalmosa(run, parameters) != 0) state.SkipWithError("the conversion failed");
  }
  state.counters["peak_rss_MiB"] = kalmosa::bench::peak_memory_kib() / 1024.0;
  state.counters["pixels"] = static_cast<double>(kWidth) * kHeight;
}
BENCHMARK(BM_LargestPictureIn26Fonts)->Unit(benchmark::kMillisecond);

}  // namespace
