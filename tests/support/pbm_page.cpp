/*
 * Turns a raw PBM file into a Page with one flag per pixel, parsing the header by hand and then
 * unpacking the rows bit by bit.
 */
#include "support/pbm_page.hpp"

#include <cctype>
#include <cstdint>

#include "support/test_support.hpp"

namespace kalmosa::testing {

Page read_pbm(const std::string& path) {
  const std::vector<std::uint8_t> bytes = read_file(path);
  Page page;
  std::size_t at = 2;
  auto number = [&] {
    while (at < bytes.size() && !std::isdigit(bytes[at])) {
      if (bytes[at] == '#')
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      ++at;
    }
    int v = 0;
    while (at < bytes.size() && std::isdigit(bytes[at])) v = v * 10 + (bytes[at++] - '0');
    return v;
  };
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '4') return page;
  page.width = number();
  page.height = number();
  // Exactly one byte separates the height from the raster; skipping more would eat pixel data that
  // happens to look like spacing.
  ++at;
  // Rows are padded to whole bytes: a width of 10 takes 2, and x = 9 is bit 0x40 of the second.
  const std::size_t stride = (page.width + 7) / 8;
  if (bytes.size() < at + stride * page.height) return Page{};
  page.black.resize(static_cast<std::size_t>(page.width) * page.height);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      page.black[static_cast<std::size_t>(y) * page.width + x] = (bytes[at + y * stride + x / 8] & (0x80 >> (x % 8))) != 0;
  return page;
}

}  // namespace kalmosa::testing
