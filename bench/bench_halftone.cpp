// Halftoning of the largest grey pictures the limits allow at the default 2 × 2 cell and
// 300 dpi: 8-bit samples 3000 wide (the 3000-byte row limit binds before the 1280-byte
// output limit) and 4-bit samples 5120 wide (1280 output bytes), each with as many rows as
// 26 fonts of 21 characters of 144 × 150 pixels hold. Also one cell row of 3000 samples
// drawn by the fast field codes and by their plain twin. The 8-bit picture is halftoned
// with and without the carried rounding error (-ky).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "driver/driver.hpp"
#include "driver/command_line.hpp"
#include "run/display.hpp"
#include "run/stops.hpp"
#include "processing/cell_rows.hpp"
#include "processing/halftone_cell.hpp"
#include "processing/processing.hpp"

namespace {


struct Picture {
  int bits;
  int line_length;
  int rows;
};

// 3000 × 975: 6000 × 1950 printer pixels, 42 × 13 = 546 characters = 26 fonts.
constexpr Picture kEightBit{8, 3000, 975};
// 5120 × 525: 10240 × 1050 printer pixels, 72 × 7 = 504 characters = 24 fonts.
constexpr Picture kFourBit{4, 2560, 525};

// Stripes of every grey, so that ink reaches all four edges.
void write_picture(const Picture& picture) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(picture.line_length) * picture.rows);
  for (int y = 0; y < picture.rows; ++y)
    for (int x = 0; x < picture.line_length; ++x)
      bytes[static_cast<std::size_t>(y) * picture.line_length + x] = static_cast<std::uint8_t>(x * 7 + y * 3);
  kalmosa::bench::write_bytes("photo.raw", bytes);
}

std::vector<std::string> parameters(const Picture& picture, const char* method = "-kn") {
  return {"-gy", "-x" + std::to_string(picture.bits), "-l" + std::to_string(picture.line_length), method,
          "photo.raw"};
}

void report_peak_memory(benchmark::State& state) { state.counters["peak_rss_kB"] = kalmosa::bench::peak_memory_kib(); }

// The driver's steps up to the halftoning, then halftone_picture alone is timed.
void halftone_only(benchmark::State& state, const Picture& picture, const char* method = "-kn") {
  kalmosa::bench::ScratchFolder folder;
  write_picture(picture);
  for (auto _ : state) {
    state.PauseTiming();
    kalmosa::bench::BenchRun bench;
    kalmosa::RunState& run = bench.run;
    kalmosa::parse_command_line(run, parameters(picture, method));
    kalmosa::describe_picture(run);
    kalmosa::derive_names(run);
    kalmosa::settle_geometry(run);
    state.ResumeTiming();
    kalmosa::NoDisplay display;
    kalmosa::halftone_picture(run, display);
    benchmark::DoNotOptimize(run.picture.rows);
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{picture.line_length} * picture.rows);
  report_peak_memory(state);
}

// The whole conversion: halftoning, the font division, TFM, macro and PK files.
void whole_conversion(benchmark::State& state, const Picture& picture) {
  kalmosa::bench::ScratchFolder folder;
  write_picture(picture);
  for (auto _ : state) {
    kalmosa::bench::BenchRun bench;
    kalmosa::RunState& run = bench.run;
    if (kalmosa::run_kalmosa(run, parameters(picture)) != 0) state.SkipWithError(bench.console.captured().c_str());
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{picture.line_length} * picture.rows);
  report_peak_memory(state);
}

void BM_HalftoneEightBit3000x975(benchmark::State& state) {
  halftone_only(state, kEightBit);
}
BENCHMARK(BM_HalftoneEightBit3000x975)->Unit(benchmark::kMillisecond);

// The same with the rounding error carried from cell to cell.
void BM_HalftoneEightBit3000x975Carried(benchmark::State& state) {
  halftone_only(state, kEightBit, "-ky");
}
BENCHMARK(BM_HalftoneEightBit3000x975Carried)->Unit(benchmark::kMillisecond);

void BM_HalftoneFourBit5120x525(benchmark::State& state) {
  halftone_only(state, kFourBit);
}
BENCHMARK(BM_HalftoneFourBit5120x525)->Unit(benchmark::kMillisecond);

void BM_ConvertEightBit3000x975(benchmark::State& state) { whole_conversion(state, kEightBit); }
BENCHMARK(BM_ConvertEightBit3000x975)->Unit(benchmark::kMillisecond);

void BM_ConvertFourBit5120x525(benchmark::State& state) { whole_conversion(state, kFourBit); }
BENCHMARK(BM_ConvertFourBit5120x525)->Unit(benchmark::kMillisecond);

// One output row of 2 × 2 cells for 3000 samples, the plain way and from the field codes.
struct CellRowBench {
  static constexpr int kSamples = 3000;
  static constexpr int kRowBytes = kSamples * 2 / 8;
  kalmosa::HalftoneCell cell;
  kalmosa::CellRowTables tables = kalmosa::cell_row_tables(1, false);
  std::vector<std::uint8_t> level_of = std::vector<std::uint8_t>(256);
  std::vector<std::uint8_t> values = std::vector<std::uint8_t>(kSamples);
  std::vector<std::uint8_t> levels = std::vector<std::uint8_t>(kSamples);
  std::vector<std::uint8_t> row = std::vector<std::uint8_t>(kRowBytes);
  CellRowBench() {
    kalmosa::build_halftone_cell(cell, 2, 2, 0, false);
    for (int v = 0; v < 256; ++v) level_of[v] = static_cast<std::uint8_t>(v * cell.level_count / 255);
    for (int i = 0; i < kSamples; ++i) {
      values[i] = static_cast<std::uint8_t>(i * 7);
      levels[i] = level_of[values[i]];
    }
  }
};

void BM_CellRowPlain(benchmark::State& state) {
  CellRowBench b;
  for (auto _ : state) {
    kalmosa::draw_cell_row(b.cell, b.tables, 0, b.levels.data(), CellRowBench::kSamples, b.row.data(),
                           CellRowBench::kRowBytes);
    benchmark::DoNotOptimize(b.row.data());
  }
  state.SetItemsProcessed(state.iterations() * CellRowBench::kSamples);
}
BENCHMARK(BM_CellRowPlain);

void BM_CellRowFieldCodes(benchmark::State& state) {
  CellRowBench b;
  kalmosa::CellRowCodes codes;
  kalmosa::build_cell_row_codes(b.cell, b.level_of.data(), 0, b.tables, 1, codes);
  for (auto _ : state) {
    kalmosa::build_cell_row(codes, b.values.data(), CellRowBench::kSamples, b.row.data(), CellRowBench::kRowBytes);
    benchmark::DoNotOptimize(b.row.data());
  }
  state.SetItemsProcessed(state.iterations() * CellRowBench::kSamples);
}
BENCHMARK(BM_CellRowFieldCodes);

}  // namespace
