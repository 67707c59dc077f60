// Helpers the benchmarks share: a scratch folder to work in, picture files, a conversion
// with an empty environment, the peak memory of the process, and a reader timed on a file.
#pragma once

#include <stdlib.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "driver/picture_input.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"

namespace kalmosa::bench {

// A fresh folder that is the current directory while the object lives.
class ScratchFolder {
 public:
  ScratchFolder() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kalmosa-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// A conversion whose console collects the messages and which sees no environment variables.
struct BenchRun {
  Console console;
  Environment env{std::map<std::string, std::string>{}};
  RunState run{console, env};
};

inline double peak_memory_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

// Reads the picture file `name` with `reader` in a fresh conversion for every iteration,
// as the driver reads it, and reports pixels a second and the peak memory.
template <typename State>
void time_reader(State& state, const char* name, Decoder reader, double pixels) {
  for (auto _ : state) {
    BenchRun bench;
    RunState& run = bench.run;
    run.settings.input_path = name;
    run.input.open_read(name);
    try {
      read_picture(run, reader);
    } catch (const ProgramEnd&) {
      state.SkipWithError("the reader stopped");
    }
    benchmark::DoNotOptimize(run.picture.line_length);
  }
  state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_MB"] = peak_memory_kib() / 1024.0;
}

}  // namespace kalmosa::bench
