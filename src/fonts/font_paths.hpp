// Paths of the TFM files and of the TeX macro file: the folder from the environment, joined
// with "/" unless it already ends in a separator.
#pragma once

#include <string>

#include "platform/dos_file.hpp"
#include "run/run.hpp"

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

// Which failures to create a font file in its folder send it to the current folder.
enum class Fallback {
  missing_or_denied,  // TFM and PK files
  missing_only,       // PXL files
  denied_only,        // the macro file
};

inline bool falls_back(Fallback rule, int code) {
  switch (rule) {
    case Fallback::missing_or_denied:
      return code == kCodePathNotFound || code == kCodeAccessDenied;
    case Fallback::missing_only:
      return code == kCodePathNotFound;
    case Fallback::denied_only:
      return code == kCodeAccessDenied;
  }
  return false;
}

// Once per variable and run: the files of `variable` go to the current folder, since
// `folder` gave `code`. Nothing for an empty folder.
void warn_folder_fallback(RunState& run, const char* variable, const std::string& folder, int code);

// Creates the output `path` on run.output, or `fallback` when the rule allows it, with the
// warning for `variable` and its `folder`; sets io_code and returns the path tried last.
std::string create_font_output(RunState& run, const std::string& path, const std::string& fallback, Fallback rule,
                               const char* variable, const std::string& folder);

// Takes the lock that orders the runs writing the outputs of this picture name: the file
// ".<name>.kalmosa-lock" beside the macro file (hidden, and no name TeX looks for), or in
// the current folder where the macro file's folder cannot hold it. Without any lock file
// the run goes on unordered; its outputs meet their own refusals.
void lock_outputs(RunState& run);

}  // namespace kalmosa
