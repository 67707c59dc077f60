// Reading large GIF and PCX pictures into the work file, and stretching a work file:
// time per picture, pixels per second and the peak resident memory of the process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "bench_support.hpp"
#include "run/stops.hpp"
#include "processing/processing.hpp"
#include "driver/formats.hpp"

namespace {


// A picture with smooth areas and texture, as photographs have.
std::uint8_t sample(int x, int y) { return static_cast<std::uint8_t>(((x / 7) * 3 + (y / 5) * 5 + ((x * y) >> 9)) & 0xFF); }

// Low byte first, as both GIF and PCX store their words: 2000 is 0x07D0 and becomes D0 07.
void put_word(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// An 8-bit GIF with a grey palette, LZW-coded with a clear code whenever the table is full.
std::vector<std::uint8_t> make_gif(int width, int height) {
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '7', 'a'};
  put_word(out, width);
  put_word(out, height);
  // The low three bits of 0xF7 are 7, which announces a global palette of 2^(7+1) = 256 colours.
  out.insert(out.end(), {0xF7, 0, 0});
  for (int i = 0; i < 256; ++i) out.insert(out.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
  out.push_back(0x2C);
  put_word(out, 0);
  put_word(out, 0);
  put_word(out, width);
  put_word(out, height);
  out.push_back(0);
  // The minimum code size of 8 fixes the LZW start: 256 is the clear code, 257 the end code, 258
  // the first free entry, and codes begin 9 bits wide.
  out.push_back(8);

  std::vector<std::uint8_t> data;
  std::uint32_t acc = 0;
  int bits = 0, code_width = 9, next = 258;
  // Packs codes from the lowest bit up. Fewer than 8 bits stay in acc between calls, so a 12-bit
  // code always fits; the width is read at the call, so it must change only between codes.
  auto emit = [&](int code) {
    acc |= static_cast<std::uint32_t>(code) << bits;
    for (bits += code_width; bits >= 8; bits -= 8, acc >>= 8) data.push_back(static_cast<std::uint8_t>(acc));
  };
  // Maps a known string's code and the pixel after it to the code of the longer string. Codes stay
  // below 4096, so the prefix shifted by 8 leaves room for the pixel and keys cannot collide.
  std::map<std::uint32_t, int> table;
  emit(256);
  int prefix = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int k = sample(x, y);
      if (prefix < 0) {
        prefix = k;
        continue;
      }
      std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | static_cast<std::uint32_t>(k);
      auto found = table.find(key);
      if (found != table.end()) {
        prefix = found->second;
        continue;
      }
      emit(prefix);
      // The decoder widens after the code that defines entry 2^width - 1.
      if (next == (1 << code_width) && code_width < 12) ++code_width;
      // The decoder's table runs one entry behind this one. With next at 512, the code just
      // emitted had 9 bits and the following one has 10. At 4096 the width stays 12, the clear
      // code goes out in 12 bits, and both sides restart at 9 bits without storing this pair.
      if (next < 4096) {
        table[key] = next++;
      } else {
        emit(256);
        table.clear();
        next = 258;
        code_width = 9;
      }
      // The pixel that broke the match was not part of the emitted string, so it starts the next
      // one.
      prefix = k;
    }
  emit(prefix);
  emit(257);
  if (bits > 0) data.push_back(static_cast<std::uint8_t>(acc));
  // Image data travels in blocks of a length byte and at most 255 bytes; the zero written after
  // the loop ends them, and 0x3B ends the file.
  for (std::size_t i = 0; i < data.size(); i += 255) {
    std::size_t n = std::min<std::size_t>(255, data.size() - i);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  out.insert(out.end(), {0, 0x3B});
  return out;
}

// An 8-bit version-5 PCX with its 256-colour palette.
std::vector<std::uint8_t> make_pcx(int width, int height) {
  std::vector<std::uint8_t> out(128, 0);
  out[0] = 10, out[1] = 5, out[2] = 1, out[3] = 8;
  // The header holds the last column and row, not the size: a width of 2000 is stored as 1999,
  // with the left and top edges left at 0.
  out[8] = static_cast<std::uint8_t>(width - 1), out[9] = static_cast<std::uint8_t>((width - 1) >> 8);
  out[10] = static_cast<std::uint8_t>(height - 1), out[11] = static_cast<std::uint8_t>((height - 1) >> 8);
  out[65] = 1;
  out[66] = static_cast<std::uint8_t>(width), out[67] = static_cast<std::uint8_t>(width >> 8);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width;) {
      std::uint8_t v = sample(x, y);
      int run = 1;
      while (x + run < width && run < 63 && sample(x + run, y) == v) ++run;
      // A byte with both top bits set is a count, its low six bits giving up to 63. Five times
      // 0x20 becomes C5 20 and a single 0x20 stays 20, but a single 0xD0 needs C1 D0 or it would
      // be read as a count. Runs stop at the row's end.
      if (run > 1 || v >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
      out.push_back(v);
      x += run;
    }
  // The marker 12 stands just before the 768 palette bytes, 769 bytes from the end of the file.
  out.push_back(12);
  for (int i = 0; i < 256; ++i) out.insert(out.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2)});
  return out;
}

// A 2000 x 1500 picture made by `make` and read by `reader`.
void BM_ReadPicture(benchmark::State& state, const char* name, std::vector<std::uint8_t> (*make)(int, int),
                    kalmosa::Decoder reader) {
  kalmosa::bench::ScratchFolder folder;
  const int width = 2000, height = 1500;
  // The picture is encoded once, before the timed loop, so only reading is measured.
  kalmosa::bench::write_bytes(name, make(width, height));
  kalmosa::bench::time_reader(state, name, reader, static_cast<double>(width) * height);
}
BENCHMARK_CAPTURE(BM_ReadPicture, gif, "big.gif", make_gif, kalmosa::reader_of("GIF"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPicture, pcx, "big.pcx", make_pcx, kalmosa::reader_of("PCX"))->Unit(benchmark::kMillisecond);

// 3000-byte rows of an 8-bit picture, n = 3 (a 640 x 350 screen's pair).
void BM_StretchRows(benchmark::State& state) {
  kalmosa::bench::ScratchFolder folder;
  const int length = 3000, rows = 1500;
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(length) * rows);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = sample(static_cast<int>(i % length), static_cast<int>(i / length));
  for (auto _ : state) {
    // Writing the file and setting up the run are kept out of the time. Each iteration starts from
    // a freshly written file, whatever the previous one left behind.
    state.PauseTiming();
    kalmosa::bench::write_bytes("pcxtemp.tmp", picture);
    kalmosa::bench::BenchRun bench;
    kalmosa::RunState& run = bench.run;
    // No reader runs here, so the fields describing the picture are set by hand.
    run.picture.line_length = length;
    run.picture.bits_per_sample = 8;
    run.aspect_x = 3;
    run.input.open_read("pcxtemp.tmp");
    state.ResumeTiming();
    kalmosa::stretch_rows(run);
  }
  // Counts the bytes before stretching, 4,500,000 per iteration.
  state.counters["bytes/s"] =
      benchmark::Counter(static_cast<double>(picture.size()), benchmark::Counter::kIsIterationInvariantRate);
  // The peak belongs to the whole process, so benchmarks run earlier can have set it.
  state.counters["peak_MB"] = kalmosa::bench::peak_memory_kib() / 1024.0;
}
BENCHMARK(BM_StretchRows)->Unit(benchmark::kMillisecond);

}  // namespace
