/*
 * Prints hints when the name of a picture keeps it from the reader that fits it.
 * note_unread_extension judges by the name alone, while hint_picture_content opens the file and
 * compares the reader its first bytes call for with the one its name selects. Both only write
 * diagnostic lines and leave the settings as they are.
 */
#include "driver/notices.hpp"

#include <array>

#include "driver/driver.hpp"
#include "driver/picture_formats.hpp"
#include "readers/signatures.hpp"
#include "run/stops.hpp"

namespace kalmosa {

namespace {

struct FormatName {
  const char* extension;  // lower case
  const char* format;
};

// The keys must be in lower case, because the extension is lowered before the comparison. The
// extensions of modern_reader_for are absent: that lookup ignores letter case itself.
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
  // The cut keeps the dot: "photo.Gif" gives "photo." and then "gif". A match implies that a dot
  // was found.
  const std::string renamed = path.substr(0, path.rfind('.') + 1) + match.extension;
  run.console.diagln("kalmosa: hint: ", path, " looks like a ", match.format, " picture; name it ", renamed);
  if (run.settings.mapline_length > 0)
    run.console.diagln("kalmosa: warning: ", path, " is converted as a pure bitmap of ", run.settings.mapline_length,
                       " bytes per row, not as a ", match.format, " picture");
}

void hint_picture_content(RunState& run) {
  const std::string& path = run.settings.input_path;
  DosFile file;
  if (file.open_read(path) != 0) return;
  std::array<std::uint8_t, kSignatureBytes> start{};
  std::size_t count = 0;
  const int code = file.read(start.data(), start.size(), count);
  file.close();
  // A read that fails after delivering some bytes is still judged by those bytes.
  if (code != 0 && count == 0) return;
  const PictureSignature signature = picture_signature(start.data(), count);
  if (*signature.format == '\0') return;
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, so "scans.d/photo" has no extension and its
  // stem is the whole path.
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = has_extension ? path.substr(0, dot) : path;
  // Its own reader refused it, or the letter case of its extension has had its hint.
  const Reader content_reader = reader_for_path(stem + "." + signature.extension);
  if (reader_for_path(path) == content_reader) return;
  if (has_extension && reader_for_path(stem + "." + lower_case(path.substr(dot + 1))) == content_reader) return;
  run.console.diagln("kalmosa: hint: ", path, " looks like a ", signature.format, " picture; name it ", stem, ".",
                     signature.extension);
}

}  // namespace kalmosa
