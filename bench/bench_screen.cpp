// Cost of the preview on the emulated adapter: grey rows, character rows, clearing the page
// and rendering what the monitor shows.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "screen/preview.hpp"
#include "screen/screen_device.hpp"

namespace {

// Brings a preview on the named adapter into graphics mode with a cleared page, so that the
// benchmarks time only their own calls.
struct PreviewBench {
  explicit PreviewBench(const std::string& adapter)
      : env(std::map<std::string, std::string>{{"KALMOSA_PREVIEW", "none"}, {"KALMOSA_ADAPTER", adapter}}),
        run(console, env, true) {
    run.detect_adapter();
    run.set_display_mode(true);
    run.clear_graphics_page();
  }
  // Members are built in this order whatever the initializer list says; run takes console and env,
  // so it must stay last.
  kalmosa::Console console;
  kalmosa::Environment env;
  kalmosa::Preview run;
};

void BM_DrawGreyRow(benchmark::State& state) {
  PreviewBench p("vga");
  p.run.begin_grey_preview();
  std::vector<std::uint8_t> row(static_cast<std::size_t>(state.range(0)));
  // Greys cycle through 0 to 15, matching the top value 15 passed to draw_grey_row.
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i % 16);
  for (auto _ : state) p.run.draw_grey_row(row.data(), static_cast<int>(row.size()), 15);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DrawGreyRow)->Arg(640)->Arg(3000);

void BM_ShowCharRow(benchmark::State& state) {
  // Argument 0 picks the VGA, 1 the Hercules; the report shows it after the benchmark's name.
  PreviewBench p(state.range(0) ? "hercules" : "vga");
  std::vector<std::uint8_t> row(80, 0xA5);
  int r = 0;
  for (auto _ : state) {
    // Row numbers run from 1 to 480; the offset is reset before row 1 of each pass.
    if (r == 0) p.run.reset_char_offset();
    p.run.show_char_row(row.data(), 80, ++r);
    if (r == 480) r = 0;
  }
  state.SetBytesProcessed(state.iterations() * 80);
}
BENCHMARK(BM_ShowCharRow)->Arg(0)->Arg(1);

void BM_ClearGraphicsPage(benchmark::State& state) {
  PreviewBench p(state.range(0) ? "hercules" : "vga");
  for (auto _ : state) p.run.clear_graphics_page();
}
BENCHMARK(BM_ClearGraphicsPage)->Arg(0)->Arg(1);

void BM_RenderPage(benchmark::State& state) {
  PreviewBench p(state.range(0) ? "hercules" : "vga");
  // One frame serves all rounds. The page rendered is the cleared one, as nothing is drawn on it.
  kalmosa::Frame frame;
  for (auto _ : state) {
    p.run.screen->hardware.render(frame);
    benchmark::DoNotOptimize(frame.rgb.data());
  }
}
BENCHMARK(BM_RenderPage)->Arg(0)->Arg(1);

}  // namespace
