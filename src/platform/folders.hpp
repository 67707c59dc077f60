// Where a path leads on this system: below the current folder or not, after every
// symbolic link on the way is followed.
#pragma once

#include <string>

namespace kalmosa {

// The folder part of `path`, ending in "/" ("" for a name in the current folder), and the
// name after it.
std::string folder_of(const std::string& path);
std::string base_of(const std::string& path);

// True when `path` is relative and has no ".." among its parts.
bool is_plain_relative(const std::string& path);

// True when `path` (which need not exist yet) lies in the current folder or below it once
// the links of its existing parts are followed.
bool is_below_current_folder(const std::string& path);

}  // namespace kalmosa
