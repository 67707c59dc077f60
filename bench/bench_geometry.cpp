// Command line and geometry of a large pure bitmap: the cost of a run before any stage
// touches the pixels (the baseline the stage benchmarks add to).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "bench_support.hpp"
#include "driver/driver.hpp"

namespace {

void BM_ParseAndSettle(benchmark::State& state) {
  kalmosa::bench::ScratchFolder folder;
  kalmosa::bench::write_bytes("big.raw", std::vector<std::uint8_t>(3000 * 1000, 0xFF));
  for (auto _ : state) {
    kalmosa::bench::BenchRun bench;
    kalmosa::RunState& run = bench.run;
    run.settings.input_path = "big.raw";
    run.settings.mapline_length = 3000;
    run.picture.line_length = 3000;
    run.input.open_read("big.raw");
    kalmosa::settle_geometry(run);
    benchmark::DoNotOptimize(run.picture.rows);
  }
}
BENCHMARK(BM_ParseAndSettle);

}  // namespace
