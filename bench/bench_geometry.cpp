// Command line and geometry of a large pure bitmap: the cost of a run before any stage
// touches the pixels (the baseline the stage benchmarks add to).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "driver/driver.hpp"

namespace {

void BM_ParseAndSettle(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "kalmosa-bench-geometry";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  std::vector<unsigned char> bytes(3000 * 1000, 0xFF);
  if (std::FILE* f = std::fopen("big.raw", "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  for (auto _ : state) {
    kalmosa::Console console;
    kalmosa::Environment env(std::map<std::string, std::string>{});
    kalmosa::Conversion run(console, env);
    run.settings.input_path = "big.raw";
    run.settings.mapline_length = 3000;
    run.picture.line_length = 3000;
    run.input.open_read("big.raw");
    kalmosa::settle_geometry(run);
    benchmark::DoNotOptimize(run.picture.rows);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ParseAndSettle);

}  // namespace
