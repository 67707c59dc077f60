// A rendered page read back from a raw PBM file (pdftoppm -mono, Ghostscript's pbmraw, or
// ImageMagick's threshold), for measuring what the engines and drivers drew.
#pragma once

#include <string>
#include <vector>

namespace kalmosa::testing {

struct Page {
  int width = 0, height = 0;
  std::vector<bool> black;
  bool at(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < height && black[static_cast<std::size_t>(y) * width + x];
  }
};

// A P4 file (1 = black); an empty page when it is not one.
Page read_pbm(const std::string& path);

}  // namespace kalmosa::testing
