// Paths of the TFM files and of the TeX macro file: the folder from the environment, joined
// with "/" unless it already ends in a separator, and the lower-case stems TeX looks up.
#pragma once

#include <string>

#include "driver/conversion.hpp"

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

// The name TeX looks the font up by: tex_name followed by the font's lower-case letter.
inline std::string tfm_stem(const Conversion& run, int font) { return run.tex_name + kLowerFontLetters[font]; }

}  // namespace kalmosa
