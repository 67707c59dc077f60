/*
 * Shrinks or enlarges a transparency mask along with its picture. Each target pixel is mapped back
 * to a block of source pixels, and one opaque pixel in that block makes the target opaque.
 */
#include "run/paper_mask.hpp"

#include <algorithm>

namespace kalmosa {

namespace {

// The source pixels from which scaled pixel `i` of `to` is formed, one more on each side.
void source_span(std::int64_t i, std::int64_t from, std::int64_t to, std::int32_t& first, std::int32_t& last) {
  // Scaling 10 pixels to 5, pixel 2 comes from source pixels 4 and 5, and the span is 3 to 6. The
  // clamps keep it inside the mask at the edges.
  first = static_cast<std::int32_t>(std::max<std::int64_t>(0, i * from / to - 1));
  last = static_cast<std::int32_t>(std::min<std::int64_t>(from - 1, ((i + 1) * from - 1) / to + 1));
}

}  // namespace

PaperMask PaperMask::scaled(std::int32_t new_width, std::int32_t new_height) const {
  PaperMask out;
  if (empty() || new_width < 1 || new_height < 1) return out;
  out.width = new_width;
  out.rows = new_height;
  out.row_bytes = static_cast<std::size_t>((new_width + 7) / 8);
  out.bits.assign(out.row_bytes * static_cast<std::size_t>(new_height), 0);
  bool any = false;
  for (std::int32_t y = 0; y < new_height; ++y) {
    std::int32_t y0 = 0, y1 = 0;
    source_span(y, rows, new_height, y0, y1);
    for (std::int32_t x = 0; x < new_width; ++x) {
      std::int32_t x0 = 0, x1 = 0;
      source_span(x, width, new_width, x0, x1);
      bool paper = true;
      for (std::int32_t sy = y0; sy <= y1 && paper; ++sy)
        for (std::int32_t sx = x0; sx <= x1 && paper; ++sx) paper = at(sx, sy);
      if (!paper) continue;
      out.bits[static_cast<std::size_t>(y) * out.row_bytes + static_cast<std::size_t>(x >> 3)] |=
          static_cast<std::uint8_t>(0x80u >> (x & 7));
      any = true;
    }
  }
  // Consumers test empty(), so a mask of zero bits only must not be left standing.
  if (!any) out.clear();
  return out;
}

}  // namespace kalmosa
