// The picture's file name taken apart: its extension, which chooses the reader, and its
// stem, which becomes the name of the fonts and of the TeX commands.
#pragma once

#include <string>
#include <string_view>

#include "run/settings.hpp"

namespace kalmosa {

// TeX gets at most this many characters of the picture's name.
inline constexpr std::size_t kTexNameLength = 7;

// A-Z in lower case; every other character as it is.
char lower_letter(char c);
std::string lower_case(std::string_view text);
// a-z in upper case; every other character as it is.
std::string upper_case(std::string_view text);

// The text after the last "." of the whole path, folders included ("" when there is none):
// "dir.gif/photo" has the extension "gif/photo".
std::string_view picture_extension(std::string_view path);

// The name without its drive (up to the first ":"), its folders ("\" and "/" alike) and
// its extension (from the first "." left), not yet cut to length.
std::string picture_stem(std::string_view name);

// The name the settings ask for the picture: -f when given, else the picture's file name.
struct AskedName {
  std::string stem;      // its stem in lower case, whole: what the messages show
  std::string tex_name;  // the stem cut to kTexNameLength: what TeX gets
};
AskedName asked_name(const Settings& s);

}  // namespace kalmosa
