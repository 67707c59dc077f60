/*
 * Takes the picture's path apart with plain character searches and changes case for ASCII letters
 * alone, whatever the locale, so the bytes of a UTF-8 name pass unchanged. asked_name joins these
 * steps.
 */
#include "driver/picture_name.hpp"

namespace kalmosa {

char lower_letter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower_letter(c);
  return out;
}

std::string upper_case(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string_view picture_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
}

std::string picture_stem(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  // The folders are gone by now, so their dots do not count: "c:\a.b\cat.v2.gif" gives "cat", and
  // ".gif" gives an empty stem.
  return std::string(name.substr(0, name.find('.')));
}

AskedName asked_name(const Settings& s) {
  AskedName asked;
  asked.stem = lower_case(picture_stem(s.tex_name_given ? s.tex_name_arg : s.input_path));
  // As a prefix of the stem, it lets a place found in tex_name serve for stem too.
  asked.tex_name = asked.stem.substr(0, kTexNameLength);
  return asked;
}

}  // namespace kalmosa
