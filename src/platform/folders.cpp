/*
 * Splits paths at their last slash and judges where they lead, once by the text alone and once by
 * resolving links on disk.
 */
#include "platform/folders.hpp"

#include <filesystem>
#include <system_error>

namespace kalmosa {

namespace fs = std::filesystem;

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // The slash stays with the folder, so both halves joined give the path back: "a/b" splits into
  // "a/" and "b".
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool is_plain_relative(const std::string& path) {
  const fs::path p(path);
  if (path.empty() || p.is_absolute()) return false;
  // Whole parts are compared: "a..b" passes, "a/../b" does not.
  for (const fs::path& part : p)
    if (part == "..") return false;
  return true;
}

bool is_below_current_folder(const std::string& path) {
  std::error_code error;
  const fs::path here = fs::canonical(".", error);
  if (error) return false;
  const fs::path there = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) return false;
  // Part by part, so that /doc-old is not taken for a folder below /doc.
  auto h = here.begin();
  auto t = there.begin();
  // Running out of parts in `here` means success, so the current folder itself counts.
  for (; h != here.end(); ++h, ++t)
    if (t == there.end() || *h != *t) return false;
  return true;
}

}  // namespace kalmosa
