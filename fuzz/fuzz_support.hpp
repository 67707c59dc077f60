// Shared body of the fuzz targets: the input becomes a picture file in a scratch folder
// and goes through a whole in-process conversion. Every end of the run must be one of the
// program's own stops; anything else (a crash, a sanitizer report, a hang) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.hpp"

namespace kalmosa::fuzzing {

inline int convert_bytes(const std::uint8_t* data, std::size_t size, const std::string& file_name,
                         std::vector<std::string> parameters) {
  if (std::FILE* f = std::fopen(file_name.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  parameters.push_back(file_name);
  Console console;  // collects the messages
  Environment environment(std::map<std::string, std::string>{});
  RunState run(console, environment);
  run_kalmosa(run, parameters);
  return 0;
}

}  // namespace kalmosa::fuzzing
