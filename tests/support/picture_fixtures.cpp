/*
 * Makes pictures for the reader tests and supplies both sides of the comparison. A palette goes
 * through write_ppm and an encoder command to become a picture; a Python oracle then gives the
 * rows expected from it, while run_reader decodes it in-process and records the state left behind.
 * The oracle's output has a fixed name in the current directory, so tests running at once need
 * separate folders.
 */
#include "support/picture_fixtures.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "driver/driver.hpp"
#include "driver/picture_input.hpp"
#include "run/stops.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {

std::vector<Rgb> colour_palette(int n) {
  std::vector<Rgb> palette;
  for (int i = 0; i < n; ++i) {
    // Distinct for every i below 256; red and blue never equal green, so no colour is grey.
    auto r = static_cast<std::uint8_t>((i * 37 + 11) & 0xFF);
    // Green is i itself, which keeps the entries apart until it wraps at 256. For i = 1 the colour
    // is (48, 1, 45).
    auto g = static_cast<std::uint8_t>(i);
    auto b = static_cast<std::uint8_t>((i * 101 + 200) & 0xFF);
    if (r == g) r = static_cast<std::uint8_t>(r ^ 0x40);
    palette.push_back({r, g, b});
  }
  return palette;
}

void write_ppm(const std::string& path, int width, int height, const std::vector<Rgb>& palette,
               const std::function<int(int, int)>& pick) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << ' ' << height << "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The palette must not be empty, since its size is the divisor; picks past the end wrap
      // round.
      const Rgb& c = palette[static_cast<std::size_t>(pick(x, y)) % palette.size()];
      out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    }
}

bool encode(const std::string& command) { return run_command({"sh", "-c", command}).exit_status == 0; }

ExpectedWorkFile expected_work_file(const std::string& picture, int white_bit) {
  ExpectedWorkFile expected;
  RunResult oracle = run_command({"/usr/bin/python3", source_path("tests/support/work_file_oracle.py"), picture,
                                  "oracle.out", std::to_string(white_bit)});
  if (oracle.exit_status != 0) {
    expected.error = oracle.output;
    return expected;
  }
  // The oracle prints these three numbers in this order and leaves the rows themselves in
  // oracle.out, which is removed once read.
  std::istringstream numbers(oracle.output);
  numbers >> expected.line_length >> expected.bits >> expected.row_count;
  expected.rows = read_file("oracle.out");
  std::remove("oracle.out");
  expected.ok = true;
  return expected;
}

ReaderOutcome run_reader(const std::string& picture, Decoder reader, const std::function<void(RunState&)>& adjust) {
  TestConversion t;
  RunState& run = t.run;
  run.settings.input_path = picture;
  run.picture.bits_per_sample = run.settings.bits_per_sample;
  run.picture.grey = run.settings.grey_pixels;
  // Called after the defaults are copied, so it can override the picture fields too; a changed
  // settings.bits_per_sample is not copied to run.picture here.
  if (adjust) adjust(run);
  ReaderOutcome outcome;
  if (run.input.open_read(picture) != 0) {
    outcome.exit_status = -1;
    return outcome;
  }
  // A stop part-way sets the exit status and still falls through to the recording below, so tests
  // can inspect what was left.
  try {
    read_picture(run, reader);
    stretch_tall_pixels(run);
  } catch (const ProgramEnd& end) {
    outcome.exit_status = end.exit_status;
  }
  outcome.console = t.console.captured();
  outcome.picture = run.picture;
  outcome.aspect_x = run.aspect_x;
  outcome.aspect_y = run.aspect_y;
  outcome.pcxtemp_made = run.temps.made(kWorkRasterName);
  outcome.giftemp_made = run.temps.made(kSecondRasterName);
  const std::string raster_file = run.input.path();
  outcome.raster_path = raster_file;
  // A temporary raster is reported by its plain name instead of its full path, so that tests can
  // compare it with a constant.
  for (const char* name : {kWorkRasterName, kSecondRasterName})
    if (run.temps.made(name) && outcome.raster_path == run.temps.path_of(name)) outcome.raster_path = name;
  run.input.close();
  run.output.close();
  outcome.raster = read_file(raster_file);
  return outcome;
}

void expect_program_stop(const std::string& name, const std::vector<std::uint8_t>& bytes, int exit_status,
                         const std::string& message) {
  write_file(name, bytes);
  RunResult result = run_kalmosa_binary({name});
  // Both checks are non-fatal, so a wrong status does not hide a wrong message, and each failure
  // prints the whole console.
  EXPECT_EQ(result.exit_status, exit_status) << result.output;
  EXPECT_NE(result.output.find(message), std::string::npos) << result.output;
}

}  // namespace kalmosa::testing
