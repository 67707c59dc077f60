/*
 * Finds a reader by extension without regard to letter case, and words the refusal of a raster
 * whose row length is unusable. The refusal adds its list of formats only when neither -l nor the
 * extension shows what the user meant.
 */
#include "driver/picture_formats.hpp"

#include <string>

#include "driver/hints.hpp"
#include "readers/readers.hpp"

namespace kalmosa {

namespace {

struct ModernFormat {
  const char* extension;  // lower case
  Reader reader;
};

// Extensions of one format share a reader. The keys stay in lower case to match the lowered
// argument.
const ModernFormat kModernFormats[] = {
    {"png", read_png_picture}, {"jpg", read_jpeg_picture}, {"jpeg", read_jpeg_picture},
    {"jpe", read_jpeg_picture}, {"pbm", read_pnm_picture}, {"pgm", read_pnm_picture},
    {"ppm", read_pnm_picture}, {"pnm", read_pnm_picture},
};

// True when some reader takes the picture's extension in one letter case or another.
bool extension_known_in_any_case(const std::string& path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  return reader_for_path(path.substr(0, dot + 1) + lower_case(std::string_view(path).substr(dot + 1))) != nullptr;
}

}  // namespace

std::string lower_case(std::string_view text) {
  // Only the ASCII letters change, so the result does not depend on the locale and the bytes of
  // UTF-8 names survive.
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Reader modern_reader_for(std::string_view extension) {
  const std::string key = lower_case(extension);
  for (const ModernFormat& f : kModernFormats)
    if (key == f.extension) return f.reader;
  return nullptr;
}

void refuse_width_not_correct(RunState& run) {
  // A negative length counts as given too, and gets the message without the hint.
  if (run.settings.mapline_length != 0 || extension_known_in_any_case(run.settings.input_path))
    refuse(run, "Width not correct!");
  // This list is written by hand, so an extension added to kModernFormats must be added here as
  // well.
  refuse_with_hint(run,
                   "kalmosa: hint: pictures are read from PNG (png), JPEG (jpg, jpeg, jpe), netpbm (pbm, pgm, "
                   "ppm, pnm), GIF, PCX, IFF (lbm, iff), BMP, GEM IMG (img), TIFF (tif, tiff) and CUT files, "
                   "chosen by the extension; any other file is a headerless bitmap, which needs -l with the "
                   "length of its rows in bytes",
                   "Width not correct!");
}

}  // namespace kalmosa
