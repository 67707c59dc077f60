// Runs a conversion in-process up to and including halftoning and keeps what it leaves:
// the console, the new picture geometry and the font temporary file, shown as ASCII art.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "driver/command_line.hpp"
#include "run/stops.hpp"
#include "processing/processing.hpp"
#include "driver/formats.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {

struct Halftoned {
  bool ended = false;  // the run stopped inside a stage
  int exit_status = 0;
  std::string console;
  PictureInfo picture;
  std::vector<std::uint8_t> temp_file;  // the font temporary file, when it exists
};

// The driver's steps before halftoning (scaling included), then halftone_picture, in the current directory.
inline Halftoned halftone_picture_file(const std::vector<std::string>& parameters, std::string tmpdir = "") {
  Halftoned result;
  Console console;
  // The temporary rasters go to the current folder (or `tmpdir`), where the test can look
  // for them.
  if (tmpdir.empty()) tmpdir = std::filesystem::current_path().string();
  Environment env(std::map<std::string, std::string>{{"TMPDIR", tmpdir}});
  RunState run(console, env);
  try {
    parse_command_line(run, parameters);
    describe_picture(run);
    settle_cells(run);
    // As the driver does, the size on paper before halftoning.
    if (run.settings.paper_width_mm != 0 || run.settings.paper_height_mm != 0) scale_picture(run);
    NoDisplay display;
    halftone_picture(run, display);
  } catch (const ProgramEnd& end) {
    result.ended = true;
    result.exit_status = end.exit_status;
  }
  result.console = console.captured();
  result.picture = run.picture;
  if (run.temps.made(run.font_temp_name)) result.temp_file = read_file(run.temps.path_of(run.font_temp_name));
  return result;
}

// One string per row of a 1-bit raster (1 = white): '#' for a dot, '.' for paper.
inline std::vector<std::string> ascii_rows(const std::vector<std::uint8_t>& bytes, int row_bytes, int width) {
  std::vector<std::string> rows;
  for (std::size_t start = 0; start + row_bytes <= bytes.size(); start += row_bytes) {
    std::string row;
    for (int x = 0; x < width; ++x) row += (bytes[start + x / 8] >> (7 - x % 8)) & 1 ? '.' : '#';
    rows.push_back(row);
  }
  return rows;
}

// The bytes of a grey pure bitmap of 8-bit samples, given row by row.
inline std::vector<std::uint8_t> samples(const std::vector<std::vector<int>>& rows) {
  std::vector<std::uint8_t> bytes;
  for (const auto& row : rows)
    for (int v : row) bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}

}  // namespace kalmosa::testing
