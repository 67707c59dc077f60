#include "driver/notices.hpp"

#include "driver/picture_formats.hpp"
#include "run/stops.hpp"

namespace kalmosa {

namespace {

struct FormatName {
  const char* extension;  // lower case
  const char* format;
};

const FormatName kFormats[] = {
    {"tif", "TIFF"}, {"tiff", "TIFF"}, {"pcx", "PCX"},     {"lbm", "IFF"}, {"iff", "IFF"},
    {"gif", "GIF"},  {"bmp", "BMP"},   {"img", "GEM IMG"}, {"cut", "CUT"},
};

}  // namespace

ExtensionMatch case_insensitive_reader(const std::string& path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return {};
  const std::string extension = lower_case(std::string_view(path).substr(dot + 1));
  for (const FormatName& f : kFormats)
    if (extension == f.extension) return {f.format, extension};
  return {};
}

void note_unread_extension(RunState& run) {
  const std::string& path = run.settings.input_path;
  ExtensionMatch match = case_insensitive_reader(path);
  if (match.extension.empty()) return;
  const std::string renamed = path.substr(0, path.rfind('.') + 1) + match.extension;
  run.console.diagln("kalmosa: hint: ", path, " looks like a ", match.format, " picture; name it ", renamed);
  if (run.settings.mapline_length > 0)
    run.console.diagln("kalmosa: warning: ", path, " is converted as a pure bitmap of ", run.settings.mapline_length,
                       " bytes per row, not as a ", match.format, " picture");
}

}  // namespace kalmosa
