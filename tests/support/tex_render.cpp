/*
 * Turns pic.tex into rows of characters by running TeX, dvipng and Python in turn, each working on
 * the file the one before it wrote in the current directory, and cuts such rows to their ink. The
 * log gathers the tools' output as they run.
 */
#include "support/tex_render.hpp"

#include <algorithm>
#include <sstream>

#include "support/test_support.hpp"

namespace kalmosa::testing {

std::vector<std::string> render_pic(std::string& log) {
  // TeX takes its job name from the first file it inputs, so the result is pic.dvi.
  RunResult tex = run_command({"tex", "-interaction=nonstopmode", "\\nopagenumbers\\topskip=0pt \\input pic \\setpic\\bye"});
  log = tex.output;
  if (tex.exit_status != 0) return {};
  RunResult png =
      run_command({"dvipng", "-D", "300", "-T", "tight", "-Q", "1", "-o", "pic.png", "pic.dvi"}, {{"MKTEXPK", "0"}});
  log += png.output;
  if (png.exit_status != 0) return {};
  // Each pixel is reduced to gray, and values below 128 count as black.
  RunResult pixels = run_command({"/usr/bin/python3", "-c",
                                  "from PIL import Image\n"
                                  "im = Image.open('pic.png').convert('L')\n"
                                  "w, h = im.size\n"
                                  "px = im.load()\n"
                                  "for y in range(h): print(''.join('#' if px[x, y] < 128 else '.' for x in range(w)))\n"});
  log += pixels.output;
  std::vector<std::string> rows;
  std::istringstream lines(pixels.output);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

std::vector<std::string> ink_box(const std::vector<std::string>& rows) {
  // The starting values make a picture without ink give an empty box. Bottom and right lie one
  // past the last ink: "....", ".##." gives rows 1 to 2 and columns 1 to 3, so "##".
  std::size_t top = rows.size(), bottom = 0, left = std::string::npos, right = 0;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    const std::size_t first = rows[y].find('#');
    if (first == std::string::npos) continue;
    top = std::min(top, y);
    bottom = y + 1;
    left = std::min(left, first);
    right = std::max(right, rows[y].rfind('#') + 1);
  }
  std::vector<std::string> box;
  for (std::size_t y = top; y < bottom; ++y) box.push_back(rows[y].substr(left, right - left));
  return box;
}

}  // namespace kalmosa::testing
