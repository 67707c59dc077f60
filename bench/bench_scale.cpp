// Speed of scaling to a size on paper: a large grey picture shrunk, a small one grown,
// and a bilevel picture shrunk, each from a pure bitmap in a scratch folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "bench_support.hpp"
#include "driver/driver.hpp"
#include "run/stops.hpp"
#include "processing/processing.hpp"

namespace {


void write_picture(std::size_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  kalmosa::bench::write_bytes("pic", data);
}

void scale_once(const std::vector<std::string>& parameters) {
  kalmosa::bench::BenchRun bench;
  kalmosa::RunState& run = bench.run;
  run.settings = kalmosa::parse_parameters(parameters).settings;
  kalmosa::describe_picture(run);
  kalmosa::settle_geometry(run);
  kalmosa::scale_picture(run);
  benchmark::DoNotOptimize(run.picture.rows);
}

void run_case(benchmark::State& state, std::size_t line_length, std::size_t rows,
              const std::vector<std::string>& parameters) {
  kalmosa::bench::ScratchFolder folder;
  write_picture(line_length * rows);
  for (auto _ : state) scale_once(parameters);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line_length * rows));
}

// 3000 x 2000 grey samples to 591 x 394.
void BM_ShrinkGrey(benchmark::State& state) {
  run_case(state, 3000, 2000, {"-gy", "-l3000", "-m100", "pic"});
}
// 640 x 400 grey samples to 2362 x 1476 (200 mm at 600 dpi).
void BM_GrowGrey(benchmark::State& state) {
  run_case(state, 640, 400, {"-gy", "-l640", "-m200", "-h600", "pic"});
}
// 3000 x 3000 bilevel pixels to 2362 x 2362 (200 mm at 300 dpi).
void BM_ShrinkBilevel(benchmark::State& state) {
  run_case(state, 375, 3000, {"-l375", "-m200", "pic"});
}

}  // namespace

BENCHMARK(BM_ShrinkGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrowGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShrinkBilevel)->Unit(benchmark::kMillisecond);
