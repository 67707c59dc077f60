// The halftoning methods as the program offers them: each with the option that chooses it,
// found by asking the command line, so that a new method needs no line here.
#pragma once

#include <string>
#include <vector>

#include "driver/command_line.hpp"
#include "processing/halftone_method.hpp"

namespace kalmosa::testing {

struct OfferedMethod {
  HalftoneMethodKind kind;
  std::string option;  // "-ky"; empty for the method without any option, "?" for none found
};

inline std::vector<OfferedMethod> offered_methods() {
  std::vector<OfferedMethod> methods;
  for (HalftoneMethodKind kind : halftone_methods()) {
    OfferedMethod m{kind, kind == Settings{}.halftone_method ? "" : "?"};
    for (char letter = 'a'; letter <= 'z' && m.option == "?"; ++letter) {
      const std::string option = std::string("-") + letter + "y";
      if (parse_parameters({option, "pic"}).settings.halftone_method == kind) m.option = option;
    }
    methods.push_back(m);
  }
  return methods;
}

}  // namespace kalmosa::testing
