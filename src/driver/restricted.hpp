// rkalmosa, the program under the name a TeX document may run in restricted shell escape:
// it reads pictures only from the current folder and below, writes only there, and takes no
// folder from the environment or a TEXMF tree. The program is rkalmosa when it is started
// under that name (a link to kalmosa).
#pragma once

#include <string>

#include "run/run.hpp"

namespace kalmosa {

// The name, as the last part of argv[0], that makes the program rkalmosa.
bool is_restricted_name(const std::string& argv0);

// Refuses, before the picture is opened, what rkalmosa may not do; a screen preview, which
// waits for a key, is not shown.
void refuse_what_rkalmosa_may_not(RunState& run);

}  // namespace kalmosa
