// The halftone cell: dot orders, the four pattern tables and the white dot.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "driver/command_line.hpp"
#include "processing/halftone_cell.hpp"

namespace kalmosa {
namespace {

std::vector<std::vector<int>> order_of(const HalftoneCell& cell) {
  std::vector<std::vector<int>> rows(cell.rect_height);
  for (int r = 0; r < cell.rect_height; ++r)
    for (int s = 0; s < cell.rect_width; ++s) rows[r].push_back(cell.dot_order[r][s]);
  return rows;
}

int dots_at(const HalftoneCell& cell, int level) {
  int dots = 0;
  for (int table = 1; table <= 4; ++table)
    for (int row = 1; row <= 7; ++row) dots += std::popcount(cell.pattern_row(table, level, row));
  return dots;
}

struct OrderCase {
  int u, c;
  std::vector<std::vector<int>> order;
};

TEST(HalftoneCell, DotOrders) {
  const OrderCase cases[] = {
      {2, 2, {{1, 3}, {2, 4}}},
      {3, 2, {{1, 2, 3}, {4, 5, 6}}},
      {3, 3, {{1, 3, 6}, {2, 4, 8}, {5, 7, 9}}},
      // (3,5) and (1,6) tie on key 400; the exchange sort ranks (3,5) first.
      {7, 5,
       {{1, 2, 5, 7, 12, 19, 23},
        {3, 4, 6, 10, 14, 20, 27},
        {8, 9, 11, 13, 18, 22, 29},
        {15, 16, 17, 21, 25, 31, 33},
        {24, 26, 28, 30, 32, 34, 35}}},
      // Sizes above 7 are limited to 7 (by the settings) and use the fixed square order.
      {9, 9,
       {{1, 3, 6, 10, 18, 26, 38},
        {2, 4, 8, 12, 20, 28, 40},
        {5, 7, 9, 14, 22, 30, 42},
        {11, 13, 15, 16, 24, 32, 44},
        {17, 19, 21, 23, 25, 34, 46},
        {27, 29, 31, 33, 35, 36, 48},
        {37, 39, 41, 43, 45, 47, 49}}},
  };
  for (const OrderCase& c : cases) {
    // The cell as the settings give it.
    const Settings s = parse_parameters({"-u" + std::to_string(c.u), "-c" + std::to_string(c.c), "pic"}).settings;
    HalftoneCell cell;
    build_halftone_cell(cell, s.grey_rect_width, s.grey_rect_height, 0, false);
    EXPECT_EQ(order_of(cell), c.order) << c.u << "x" << c.c;
  }
}

TEST(HalftoneCell, DefaultCellPatterns) {
  HalftoneCell cell;
  build_halftone_cell(cell, 2, 2, 0, true);
  EXPECT_EQ(cell.level_count, 16);
  // (table, row) -> byte, everything else 0, for the levels 0..4.
  struct Dot {
    int table, row;
    std::uint8_t bits;
  };
  const std::vector<Dot> new_dots = {{2, 2, 0x40}, {4, 1, 0x40}, {1, 1, 0x80}, {3, 2, 0x80}};
  for (int level = 0; level <= 4; ++level) {
    for (int table = 1; table <= 4; ++table) {
      for (int row = 1; row <= 7; ++row) {
        std::uint8_t expected = 0;
        for (int k = 0; k < level; ++k)
          if (new_dots[k].table == table && new_dots[k].row == row) expected = new_dots[k].bits;
        if (level == 0 && table == 2 && row == 2) expected = 0x40;  // the white dot
        EXPECT_EQ(cell.pattern_row(table, level, row), expected) << level << " " << table << " " << row;
      }
    }
  }
  for (int table = 1; table <= 4; ++table)
    for (int row = 1; row <= 2; ++row) EXPECT_EQ(cell.pattern_row(table, 16, row), 0xC0);

  build_halftone_cell(cell, 2, 2, 0, false);
  EXPECT_EQ(dots_at(cell, 0), 0);
}

TEST(HalftoneCell, LevelLHasLDotsInTheFourTables) {
  // Cells whose four placements all fit: squares and the cells of at most 2 × 2.
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};
  for (auto [u, c] : sizes) {
    HalftoneCell cell;
    build_halftone_cell(cell, u, c, 0, false);
    ASSERT_EQ(cell.level_count, 4 * u * c);
    for (int level = 0; level <= cell.level_count; ++level)
      ASSERT_EQ(dots_at(cell, level), level) << u << "x" << c << " level " << level;
  }
  // u = c = 1: the single dot enters tables 2, 4, 1, 3 at levels 1, 2, 3, 4.
  HalftoneCell one;
  build_halftone_cell(one, 1, 1, 0, false);
  const int tables[] = {2, 4, 1, 3};
  for (int level = 1; level <= 4; ++level)
    EXPECT_EQ(one.pattern_row(tables[level - 1], level, 1), 0x80) << level;
  EXPECT_EQ(one.pattern_row(3, 3, 1), 0);
}

TEST(HalftoneCell, TurnedPlacementsOfNonSquareCells) {
  HalftoneCell cell;
  // Taller than wide: the mirror and the quarter turn put dots into column 3 of a
  // 2-column cell, and lose the row they would need below the cell.
  build_halftone_cell(cell, 2, 3, 0, true);
  const int top = 24;
  EXPECT_EQ(cell.pattern_row(1, top, 1), 0xE0);
  EXPECT_EQ(cell.pattern_row(1, top, 2), 0xE0);
  EXPECT_EQ(cell.pattern_row(1, top, 3), 0x00);
  EXPECT_EQ(cell.pattern_row(3, top, 1), 0x00);
  EXPECT_EQ(cell.pattern_row(3, top, 3), 0xE0);
  EXPECT_EQ(cell.pattern_row(2, top, 3), 0xC0);
  EXPECT_EQ(cell.pattern_row(4, top, 1), 0xC0);
  EXPECT_EQ(cell.pattern_row(2, 0, 2), 0x40);  // the white dot at row u, column u

  // Wider than tall: rows 3 of tables 1 and 3 fall below the cell and are dropped.
  build_halftone_cell(cell, 3, 2, 0, true);
  EXPECT_EQ(cell.pattern_row(1, top, 1), 0xC0);
  EXPECT_EQ(cell.pattern_row(1, top, 2), 0xC0);
  EXPECT_EQ(cell.pattern_row(1, top, 3), 0x00);
  EXPECT_EQ(cell.pattern_row(3, top, 1), 0xC0);
  EXPECT_EQ(cell.pattern_row(2, top, 1), 0xE0);
  EXPECT_EQ(cell.pattern_row(2, 0, 3), 0x20);  // below the cell's last row: never emitted
}

TEST(HalftoneCell, ReductionLeavesTheTopLevelsUnused) {
  HalftoneCell cell;
  build_halftone_cell(cell, 2, 2, 15, false);
  EXPECT_EQ(cell.level_count, 1);
  EXPECT_EQ(dots_at(cell, 16), 16);  // built, never used
  // Sides above 7 are taken as 7 where the settings are made.
  const Settings s = parse_parameters({"-u9", "-c12", "-b6", "pic"}).settings;
  build_halftone_cell(cell, s.grey_rect_width, s.grey_rect_height, s.reduce_colours, false);
  EXPECT_EQ(cell.rect_width, 7);
  EXPECT_EQ(cell.rect_height, 7);
  EXPECT_EQ(cell.level_count, 190);
}

}  // namespace
}  // namespace kalmosa
