// libFuzzer target of the GIF reader's two loops: any bytes read as a GIF picture once with
// the fast loop and once with the general loop alone. The work raster, the picture's
// description and the console text must agree; a difference is a finding, as a crash is.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/formats.hpp"
#include "fuzz_support.hpp"
#include "readers/gif_reader.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"

namespace {

struct Outcome {
  int exit_status = 0;
  std::string console;
  std::int32_t line_length = 0;
  int bits_per_sample = 0;
  bool grey = false;
  int aspect_x = 0, aspect_y = 0;
  std::vector<std::uint8_t> raster;

  bool operator==(const Outcome&) const = default;
};

std::vector<std::uint8_t> bytes_of(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

Outcome read_with(const std::string& path, void (*reader)(kalmosa::RunState&)) {
  kalmosa::Console console;
  kalmosa::Environment environment(kalmosa::fuzzing::scratch_environment());
  kalmosa::RunState run(console, environment);
  run.settings.input_path = path;
  run.picture.bits_per_sample = run.settings.bits_per_sample;
  run.picture.grey = run.settings.grey_pixels;
  Outcome outcome;
  if (run.input.open_read(path) != 0) return outcome;
  try {
    reader(run);
  } catch (const kalmosa::ProgramEnd& end) {
    outcome.exit_status = end.exit_status;
  }
  outcome.console = console.captured();
  outcome.line_length = run.picture.line_length;
  outcome.bits_per_sample = run.picture.bits_per_sample;
  outcome.grey = run.picture.grey;
  outcome.aspect_x = run.aspect_x;
  outcome.aspect_y = run.aspect_y;
  const std::string raster = run.input.path();
  run.input.close();
  run.output.close();
  // The picture itself when it is read in place, else the run's work raster.
  if (raster != path) outcome.raster = bytes_of(raster);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = kalmosa::fuzzing::scratch_folder() + "/loops.gif";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  const Outcome fast = read_with(path, kalmosa::reader_of("GIF"));
  const Outcome general = read_with(path, kalmosa::read_gif_picture_general_only);
  if (!(fast == general)) {
    std::fprintf(stderr, "the fast and the general GIF loop disagree\n");
    std::abort();
  }
  return 0;
}
