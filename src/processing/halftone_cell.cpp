// Building the halftone cell: the dot order (fixed for square cells, sorted by a scaled
// distance from the top-left corner otherwise) and the four pattern tables.
#include "processing/halftone_cell.hpp"

#include <algorithm>
#include <utility>

namespace kalmosa {

namespace {

// Ranks of a square cell of any size n: its top-left n × n block holds 1..n².
constexpr std::uint8_t kSquareOrder[kMaxCellSide][kMaxCellSide] = {
    {1, 3, 6, 10, 18, 26, 38},    {2, 4, 8, 12, 20, 28, 40},    {5, 7, 9, 14, 22, 30, 42},
    {11, 13, 15, 16, 24, 32, 44}, {17, 19, 21, 23, 25, 34, 46}, {27, 29, 31, 33, 35, 36, 48},
    {37, 39, 41, 43, 45, 47, 49},
};

struct Position {
  int row;  // 1-based
  int column;
  std::uint16_t key;
};

void order_non_square(HalftoneCell& cell, int u, int c) {
  std::array<Position, kMaxCellSide * kMaxCellSide> list{};
  int n = 0;
  for (int r = 1; r <= c; ++r) {
    for (int s = 1; s <= u; ++s) {
      const unsigned r0 = r - 1, s0 = s - 1;
      const unsigned cu = c - 1, uu = u - 1;
      list[n++] = {r, s, static_cast<std::uint16_t>(s0 * s0 * cu * cu + r0 * r0 * uu * uu)};
    }
  }
  // This exchange sort fixes the order of equal keys; a stable sort would rank some
  // ties differently.
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j)
      if (list[i].key > list[j].key) std::swap(list[i], list[j]);
  for (int k = 0; k < n; ++k)
    cell.dot_order[list[k].row - 1][list[k].column - 1] = static_cast<std::uint8_t>(k + 1);
}

// Switches the dot at (row, column) on in `table` from level `first` up to `top`; a row
// outside the cell is dropped, a column beyond u is kept.
void set_dot(HalftoneCell& cell, int table, int first, int top, int row, int column) {
  if (row < 1 || row > cell.rect_height) return;
  const auto bit = static_cast<std::uint8_t>(0x80 >> (column - 1));
  for (int level = first; level <= top; ++level) cell.dot_patterns[table - 1][level][row - 1] |= bit;
}

}  // namespace

void build_halftone_cell(HalftoneCell& cell, int u, int c, int b, bool white_dot) {
  cell.rect_width = static_cast<std::uint8_t>(u);
  cell.rect_height = static_cast<std::uint8_t>(c);

  cell.dot_order = {};
  if (u == c) {
    for (int r = 0; r < c; ++r)
      for (int s = 0; s < u; ++s) cell.dot_order[r][s] = kSquareOrder[r][s];
  } else {
    order_non_square(cell, u, c);
  }

  const int top = 4 * u * c;
  cell.dot_patterns = {};
  // Tables 1 and 3 are the diagonal mirror and the quarter turn as soon as the cell is
  // larger than 2 × 2, even where those do not fit a non-square cell.
  const bool turned = u > 2 || c > 2;
  for (int r = 1; r <= c; ++r) {
    for (int s = 1; s <= u; ++s) {
      const int first = 4 * (cell.dot_order[r - 1][s - 1] - 1);
      set_dot(cell, 2, first + 1, top, c + 1 - r, u + 1 - s);
      set_dot(cell, 4, first + 2, top, r, u + 1 - s);
      if (turned) {
        set_dot(cell, 1, first + 3, top, s, r);
        set_dot(cell, 3, first + 4, top, c + 1 - s, r);
      } else {
        set_dot(cell, 1, first + 3, top, r, s);
        set_dot(cell, 3, first + 4, top, c + 1 - r, s);
      }
    }
  }
  if (white_dot) cell.dot_patterns[1][0][u - 1] = static_cast<std::uint8_t>(0x80 >> (u - 1));

  // A b that does not fit has been dropped by the command line already; a stray one
  // still leaves at least one level.
  if (b < 0 || b >= top) b = 0;
  cell.level_count = static_cast<std::uint8_t>(top - b);
}

}  // namespace kalmosa
