// The readers of today's formats, chosen by extension in any letter case.
#pragma once

#include <string>
#include <string_view>

#include "driver/driver.hpp"

namespace kalmosa {

// `text` with A-Z in lower case, as extensions are compared in any letter case.
std::string lower_case(std::string_view text);

// The PNG, JPEG or netpbm reader for `extension` in any letter case; nullptr otherwise.
Reader modern_reader_for(std::string_view extension);

}  // namespace kalmosa
