// The picture of a conversion as TeX and dvipng show it: \setpic at 300 dpi, as rows of
// '#' (black) and '.'.
#pragma once

#include <string>
#include <vector>

namespace kalmosa::testing {

// Typesets \setpic from pic.tex in the current folder with plain TeX and renders the page
// at 300 dpi; empty when a tool fails (its output is in `log`).
std::vector<std::string> render_pic(std::string& log);

// Rows cut to the box around their black pixels, as dvipng crops a page.
std::vector<std::string> ink_box(const std::vector<std::string>& rows);

}  // namespace kalmosa::testing
