// Shared body of the fuzz targets: the input becomes a picture file in a scratch folder
// and goes through a whole in-process conversion, which writes its outputs there too.
// Every end of the run must be one of the program's own stops; anything else (a crash, a
// sanitizer report, a hang) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "driver/driver.hpp"

namespace kalmosa::fuzzing {

// Where every input is converted: one folder for the whole process, in TMPDIR when it is
// set (the scripts give each target one of its own and remove it, however the target
// ends), else on the memory file system when there is one. Each run makes, renames and
// removes a dozen files; on a disk that work (journal, discards) costs more than many
// readers do. The folder goes at exit.
inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    std::error_code ignored;
    std::filesystem::path base = "/tmp";
    if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && *tmpdir != '\0')
      base = tmpdir;
    else if (std::filesystem::is_directory("/dev/shm", ignored))
      base = "/dev/shm";
    std::string name = (base / "kalmosa-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) return std::string(".");
    return name;
  }();
  static const bool removed_at_exit = std::atexit([] {
    std::error_code ignored;
    if (folder != ".") std::filesystem::remove_all(folder, ignored);
  }) == 0;
  (void)removed_at_exit;
  return folder;
}

// The environment of every run, fixed once: its temporary rasters and every output in the
// scratch folder.
inline const std::map<std::string, std::string>& scratch_environment() {
  static const std::map<std::string, std::string> variables = {
      {"TMPDIR", scratch_folder()},
      {"TEXFONTS", scratch_folder()},
      {"TEXINPUTS", scratch_folder()},
      {"DIRPXL", scratch_folder() + "/dpi"},
  };
  return variables;
}

inline int convert_bytes(const std::uint8_t* data, std::size_t size, const std::string& file_name,
                         std::vector<std::string> parameters) {
  const std::string path = scratch_folder() + "/" + file_name;
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  parameters.push_back(path);
  Console console;  // collects the messages
  Environment environment(scratch_environment());
  RunState run(console, environment);
  run_kalmosa(run, parameters);
  return 0;
}

}  // namespace kalmosa::fuzzing
