// The BMP, IFF and IMG readers on large pictures: a 256-colour BMP, an eight-plane ILBM
// of short ByteRun1 runs (a control byte for every two bytes of data) and a GEM image of
// mixed records, each read into the work file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "driver/formats.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A multiple of 4, so BMP rows need no padding, and of 16, so ILBM plane rows have an even length;
// the writers below pad nothing.
constexpr int kWidth = 2400;  // pixels of the BMP and ILBM pictures, rows of 2400 bytes
constexpr int kHeight = 1600;

void put(Bytes& out, std::uint32_t value, int bytes, bool big_endian) {
  for (int i = 0; i < bytes; ++i) {
    int shift = big_endian ? 8 * (bytes - 1 - i) : 8 * i;
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

Bytes bmp_picture() {
  Bytes out{'B', 'M'};
  // The pixel offset 1078 is 14 + 40 header bytes plus 256 palette entries of 4 bytes; the
  // positive height means rows stored from the bottom up.
  for (std::uint32_t v : {0u, 0u, 1078u, 40u, std::uint32_t(kWidth), std::uint32_t(kHeight)}) put(out, v, 4, false);
  put(out, 1, 2, false);
  put(out, 8, 2, false);
  for (int i = 0; i < 6; ++i) put(out, 0, 4, false);
  for (int i = 0; i < 256; ++i) out.insert(out.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i / 2), 0});
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) out.push_back(static_cast<std::uint8_t>(x * 3 + y));
  return out;
}

Bytes ilbm_picture() {
  Bytes body;
  const int stride = kWidth / 8;  // a multiple of 2: no pad byte per plane row
  // 0xFF is -1 as a signed control byte and means the next byte twice, so the 150 pairs of a plane
  // row unpack to its 300 bytes.
  for (int y = 0; y < kHeight; ++y)
    for (int p = 0; p < 8; ++p)
      for (int i = 0; i < stride; i += 2) body.insert(body.end(), {0xFF, static_cast<std::uint8_t>(i * p + y)});
  Bytes chunks{'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D'};
  put(chunks, 20, 4, true);
  for (std::uint32_t v : {std::uint32_t(kWidth), std::uint32_t(kHeight), 0u, 0u}) put(chunks, v, 2, true);
  // 8 planes, no mask, ByteRun1 compression, a pad byte, transparent colour 0 and a 1:1 aspect;
  // with the words around them they fill the 20 bytes announced.
  chunks.insert(chunks.end(), {8, 0, 1, 0, 0, 0, 1, 1});
  put(chunks, kWidth, 2, true);
  put(chunks, kHeight, 2, true);
  chunks.insert(chunks.end(), {'C', 'M', 'A', 'P'});
  put(chunks, 768, 4, true);
  for (int i = 0; i < 256; ++i) chunks.insert(chunks.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
  chunks.insert(chunks.end(), {'B', 'O', 'D', 'Y'});
  put(chunks, static_cast<std::uint32_t>(body.size()), 4, true);
  chunks.insert(chunks.end(), body.begin(), body.end());
  Bytes out{'F', 'O', 'R', 'M'};
  // The length counts the type ILBM and the chunks but not these first 8 bytes, so the chunks have
  // to be complete before it is written.
  put(out, static_cast<std::uint32_t>(chunks.size()), 4, true);
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

Bytes img_picture() {
  Bytes out;
  // The header length, 8, is in words; the 2 is the pattern length that the 0x00 records below
  // depend on.
  for (std::uint32_t v : {1u, 8u, 1u, 2u, 85u, 85u, 24000u, 1600u}) put(out, v, 2, true);
  for (int y = 0; y < 1600; ++y) {
    for (int k = 0; k < 100; ++k) {  // 100 groups of 30 bytes give the 3000 bytes of a row
      // 0x85 gives 5 bytes of ones, 0x05 5 bytes of zeros, 0x00 0x05 the pattern AA 55 five times,
      // and 0x80 0x0A announces 10 literal bytes: 5 + 5 + 10 + 10 = 30.
      out.insert(out.end(), {0x85, 0x05, 0x00, 0x05, 0xAA, 0x55, 0x80, 0x0A});
      for (int i = 0; i < 10; ++i) out.push_back(static_cast<std::uint8_t>(i + y));
    }
  }
  return out;
}

void read_picture(benchmark::State& state, const std::string& name, const Bytes& bytes, kalmosa::Decoder reader) {
  // Must come before write_bytes, since the relative name then lands in the scratch folder, which
  // is removed on return.
  kalmosa::bench::ScratchFolder folder;
  kalmosa::bench::write_bytes(name, bytes);
  for (auto _ : state) {
    kalmosa::bench::BenchRun bench;
    kalmosa::RunState& run = bench.run;
    run.settings.input_path = name;
    run.input.open_read(name);
    kalmosa::read_picture(run, reader);
    benchmark::DoNotOptimize(run.picture.line_length);
  }
  // The rate counts bytes of the encoded file, not of the unpacked picture.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_ReadBmp(benchmark::State& state) { read_picture(state, "big.bmp", bmp_picture(), kalmosa::reader_of("BMP")); }
void BM_ReadIlbm(benchmark::State& state) { read_picture(state, "big.lbm", ilbm_picture(), kalmosa::reader_of("IFF")); }
void BM_ReadImg(benchmark::State& state) { read_picture(state, "big.img", img_picture(), kalmosa::reader_of("GEM IMG")); }
BENCHMARK(BM_ReadBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadIlbm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadImg)->Unit(benchmark::kMillisecond);

}  // namespace
