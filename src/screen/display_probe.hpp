// Whether an X display answers, asked without the X libraries and with a time limit, so
// that a server that accepts connections and never replies cannot stop the run.
#pragma once

#include <string>

namespace kalmosa {

// Empty when the display named like DISPLAY (":0", "unix:1.0", "host:2") answers the
// connection setup within `limit_ms`; otherwise why not. A name of another form gives "".
std::string x_display_problem(const std::string& display, int limit_ms);

}  // namespace kalmosa
