// Halftoning of the largest grey pictures the limits allow at the default 2 × 2 cell and
// 300 dpi: 8-bit samples 3000 wide (the 3000-byte row limit binds before the 1280-byte
// output limit) and 4-bit samples 5120 wide (1280 output bytes), each with as many rows as
// 26 fonts of 21 characters of 144 × 150 pixels hold.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "driver/messages.hpp"
#include "processing/processing.hpp"

namespace {

namespace fs = std::filesystem;

struct Picture {
  int bits;
  int line_length;
  int rows;
};

// 3000 × 975: 6000 × 1950 printer pixels, 42 × 13 = 546 characters = 26 fonts.
constexpr Picture kEightBit{8, 3000, 975};
// 5120 × 525: 10240 × 1050 printer pixels, 72 × 7 = 504 characters = 24 fonts.
constexpr Picture kFourBit{4, 2560, 525};

fs::path prepare(const Picture& picture) {
  fs::path dir = fs::temp_directory_path() / ("kalmosa-bench-halftone-" + std::to_string(picture.bits));
  fs::create_directories(dir);
  fs::current_path(dir);
  // Stripes of every grey, so that ink reaches all four edges.
  std::vector<unsigned char> bytes(static_cast<std::size_t>(picture.line_length) * picture.rows);
  for (int y = 0; y < picture.rows; ++y)
    for (int x = 0; x < picture.line_length; ++x)
      bytes[static_cast<std::size_t>(y) * picture.line_length + x] = static_cast<unsigned char>(x * 7 + y * 3);
  if (std::FILE* f = std::fopen("photo.raw", "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return dir;
}

std::vector<std::string> parameters(const Picture& picture) {
  return {"-gy", "-x" + std::to_string(picture.bits), "-l" + std::to_string(picture.line_length), "photo.raw"};
}

void report_peak_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kB"] = static_cast<double>(usage.ru_maxrss);
}

// The driver's steps up to the halftoning, then halftone_picture alone is timed.
void halftone_only(benchmark::State& state, const Picture& picture) {
  fs::path dir = prepare(picture);
  for (auto _ : state) {
    state.PauseTiming();
    kalmosa::Console console;
    kalmosa::Environment env(std::map<std::string, std::string>{});
    kalmosa::Conversion run(console, env);
    kalmosa::parse_command_line(run, parameters(picture));
    run.picture.bits_per_sample = run.settings.bits_per_sample;
    run.picture.grey = true;
    run.picture.line_length = run.settings.mapline_length;
    run.input.open_read("photo.raw");
    kalmosa::derive_names(run);
    kalmosa::settle_geometry(run);
    state.ResumeTiming();
    kalmosa::halftone_picture(run);
    benchmark::DoNotOptimize(run.picture.rows);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{picture.line_length} * picture.rows);
  report_peak_memory(state);
  fs::current_path(dir.parent_path());
  fs::remove_all(dir);
}

// The whole conversion: halftoning, the font division, TFM, macro and PK files.
void whole_conversion(benchmark::State& state, const Picture& picture) {
  fs::path dir = prepare(picture);
  for (auto _ : state) {
    kalmosa::Console console;
    kalmosa::Environment env(std::map<std::string, std::string>{});
    kalmosa::Conversion run(console, env);
    if (kalmosa::run_kalmosa(run, parameters(picture)) != 0) state.SkipWithError(console.captured().c_str());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{picture.line_length} * picture.rows);
  report_peak_memory(state);
  fs::current_path(dir.parent_path());
  fs::remove_all(dir);
}

void BM_HalftoneEightBit3000x975(benchmark::State& state) {
  halftone_only(state, kEightBit);
}
BENCHMARK(BM_HalftoneEightBit3000x975)->Unit(benchmark::kMillisecond);

void BM_HalftoneFourBit5120x525(benchmark::State& state) {
  halftone_only(state, kFourBit);
}
BENCHMARK(BM_HalftoneFourBit5120x525)->Unit(benchmark::kMillisecond);

void BM_ConvertEightBit3000x975(benchmark::State& state) { whole_conversion(state, kEightBit); }
BENCHMARK(BM_ConvertEightBit3000x975)->Unit(benchmark::kMillisecond);

void BM_ConvertFourBit5120x525(benchmark::State& state) { whole_conversion(state, kFourBit); }
BENCHMARK(BM_ConvertFourBit5120x525)->Unit(benchmark::kMillisecond);

}  // namespace
