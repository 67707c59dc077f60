// libFuzzer target of the orientation: the EXIF parser on any bytes, and the turning of a
// small picture (its size and orientation from the first bytes, its greys and paper flags
// from the rest) held against the same turn worked out pixel by pixel.
#include <vector>

#include "fuzz_support.hpp"
#include "readers/orientation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t orientation = kalmosa::exif_orientation(data, size);
  if (orientation > 8) __builtin_trap();
  if (size < 4) return 0;
  const std::uint32_t width = 1 + data[0] % 97, height = 1 + data[1] % 89;
  const std::uint8_t turn = static_cast<std::uint8_t>(1 + data[2] % 8);
  const bool with_paper = (data[3] & 1) != 0;
  const auto pixel = [&](std::uint32_t x, std::uint32_t y, std::size_t plane) -> std::uint8_t {
    const std::size_t at = 4 + (std::size_t{y} * width + x) * 2 + plane;
    return at < size ? data[at] : static_cast<std::uint8_t>(x * 7 + y);
  };
  const bool sideways = kalmosa::turns_sideways(turn);
  const std::uint32_t out_width = sideways ? height : width, out_height = sideways ? width : height;
  std::vector<std::vector<std::uint8_t>> rows;
  kalmosa::GreyRows out(out_width, out_height, false, 1,
                        [&rows](const std::uint8_t* row, std::size_t n) { rows.emplace_back(row, row + n); });
  kalmosa::UprightRows upright(out, width, height, turn, with_paper, {});
  std::vector<std::uint8_t> grey(width), paper(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) grey[x] = pixel(x, y, 0), paper[x] = pixel(x, y, 1) & 1;
    upright.push(grey.data(), paper.data());
  }
  if (!upright.finish()) __builtin_trap();
  out.finish();
  if (rows.size() != out_height) __builtin_trap();
  for (std::uint32_t v = 0; v < out_height; ++v)
    for (std::uint32_t u = 0; u < out_width; ++u) {
      // Where the upright pixel (u, v) is stored, for each orientation.
      std::uint32_t x = u, y = v;
      switch (turn) {
        case 2: x = width - 1 - u; break;
        case 3: x = width - 1 - u, y = height - 1 - v; break;
        case 4: y = height - 1 - v; break;
        case 5: x = v, y = u; break;
        case 6: x = v, y = height - 1 - u; break;
        case 7: x = width - 1 - v, y = height - 1 - u; break;
        case 8: x = width - 1 - v, y = u; break;
        default: break;
      }
      if (rows[v][u] != pixel(x, y, 0)) __builtin_trap();
    }
  return 0;
}
