// Paths of the TFM files and of the TeX macro file: the folder from the environment, joined
// with "/" unless it already ends in a separator.
#pragma once

#include <string>

namespace kalmosa {

// `folder` + `name`, with "/" between them unless the folder is empty or already ends in
// "/" or "\".
inline std::string join_folder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
  return folder + "/" + name;
}

// The first entry of a search-path list such as TEXINPUTS, whose entries are separated by
// ":" or ";". An empty first entry is the current folder.
inline std::string first_path_entry(const std::string& list) {
  return list.substr(0, list.find_first_of(":;"));
}

}  // namespace kalmosa
