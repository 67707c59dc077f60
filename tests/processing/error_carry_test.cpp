// The carried rounding error on its own: the shares of an error, the dots a cell takes at
// each table's thresholds, the clamp of the darkest levels, and the order of the cells
// (serpentine rows, shares dropped at the picture's edges), worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <vector>

#include "processing/error_carry.hpp"

namespace kalmosa::testing {
namespace {

TEST(ErrorCarry, SharesAreTruncatedAndTheRemainderGoesBelow) {
  struct Case {
    std::int32_t error;
    ErrorShares shares;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}},        {16, {7, 3, 5, 1}},       {15, {6, 2, 7, 0}},
      {1, {0, 0, 1, 0}},        {-1, {0, 0, -1, 0}},      {-17, {-7, -3, -6, -1}},
      {275, {120, 51, 87, 17}}, {-275, {-120, -51, -87, -17}}, {399, {174, 74, 127, 24}},
  };
  for (const Case& c : cases) {
    const ErrorShares s = share_error(c.error);
    EXPECT_EQ(s.ahead, c.shares.ahead) << c.error;
    EXPECT_EQ(s.below_behind, c.shares.below_behind) << c.error;
    EXPECT_EQ(s.below, c.shares.below) << c.error;
    EXPECT_EQ(s.below_ahead, c.shares.below_ahead) << c.error;
    EXPECT_EQ(s.ahead + s.below_behind + s.below + s.below_ahead, c.error) << "nothing is lost of " << c.error;
  }
}

TEST(ErrorCarry, LookedUpSharesAreTheComputedOnes) {
  auto carry = std::make_unique<ErrorCarry>();
  for (std::int32_t e = -3 * ErrorCarry::kShareSpan; e <= 3 * ErrorCarry::kShareSpan; ++e) {
    const ErrorShares a = carry->looked_up_shares(e), b = share_error(e);
    ASSERT_TRUE(a.ahead == b.ahead && a.below_behind == b.below_behind && a.below == b.below &&
                a.below_ahead == b.below_ahead)
        << e;
  }
}

// Wanted levels by value: value v wants wanted[v].
std::array<std::int32_t, 256> wanting(std::initializer_list<std::int32_t> wanted) {
  std::array<std::int32_t, 256> table{};
  std::copy(wanted.begin(), wanted.end(), table.begin());
  return table;
}

// The first cell of a row, before any error reaches it.
int dots_of_one_cell(std::int32_t wanted, int table, int level_count) {
  auto carry = std::make_unique<ErrorCarry>();
  carry->begin(2, level_count);
  const std::uint8_t values[2] = {1, 0};
  std::uint8_t dots[2] = {0xEE, 0xEE};
  carry->carry_row(values, wanting({0, wanted}).data(), table, table, dots);
  return dots[0];
}

TEST(ErrorCarry, EachTableTakesItsDotAtItsOwnThreshold) {
  // Tables 2, 4, 1, 3 take their first dot from 125, 175, 225 and 275 hundredths on, and
  // every further dot 400 later.
  struct Case {
    int table;
    std::int32_t first;  // wanted level from which the first dot prints
  };
  for (const Case c : {Case{2, 125}, Case{4, 175}, Case{1, 225}, Case{3, 275}}) {
    EXPECT_EQ(dots_of_one_cell(c.first - 1, c.table, 16), 0) << "table " << c.table;
    EXPECT_EQ(dots_of_one_cell(c.first, c.table, 16), 1) << "table " << c.table;
    EXPECT_EQ(dots_of_one_cell(c.first + 399, c.table, 16), 1) << "table " << c.table;
    EXPECT_EQ(dots_of_one_cell(c.first + 400, c.table, 16), 2) << "table " << c.table;
    EXPECT_EQ(dots_of_one_cell(-c.first - 2000, c.table, 16), 0) << "a debt draws nothing";
  }
}

TEST(ErrorCarry, TheDarkestLevelsLeftOutAreNeverDrawn) {
  // With -b the top levels are gone: a cell takes no more dots than its table has levels.
  for (int n = 1; n <= 196; ++n) {
    int total = 0;
    for (int table = 1; table <= 4; ++table) {
      const int most = most_dots(n, table);
      total += most;
      EXPECT_LE(level_of_dots(most, table), n) << "N " << n << " table " << table;
      EXPECT_GT(level_of_dots(most + 1, table), n) << "N " << n << " table " << table;
      EXPECT_EQ(dots_of_one_cell(100 * n + 5000, table, n), most) << "N " << n << " table " << table;
    }
    EXPECT_EQ(total, n) << "a block of four cells holds N dots at the darkest";
  }
  // The default cell less one level: table 3 stops at 3 dots, the others at 4.
  EXPECT_EQ(most_dots(15, 3), 3);
  EXPECT_EQ(most_dots(15, 2), 4);
  EXPECT_EQ(most_dots(1, 2), 1);
  EXPECT_EQ(most_dots(1, 4), 0);
  EXPECT_EQ(level_of_dots(0, 2), 0);
  EXPECT_EQ(level_of_dots(3, 4), 10);
}

TEST(ErrorCarry, RowsRunSerpentineAndDropWhatLeavesThePicture) {
  auto carry = std::make_unique<ErrorCarry>();
  carry->begin(4, 16);
  std::uint8_t dots[4];
  // First row, left to right, tables 1 4 1 4: only the last cell wants anything, 160 (no
  // dot in table 4), and passes 50 below and 30 below-behind; ahead and below-ahead are
  // outside.
  const std::uint8_t first[4] = {0, 0, 0, 1};
  carry->carry_row(first, wanting({0, 160}).data(), 1, 4, dots);
  EXPECT_TRUE(carry->next_right_to_left());
  EXPECT_EQ(std::vector<int>({carry->waiting(0), carry->waiting(1), carry->waiting(2), carry->waiting(3)}),
            std::vector<int>({0, 0, 30, 50}));
  // Second row, right to left, tables 2 3 2 3, nothing wanted: the waiting error moves on
  // leftward. Cell 3: 50 gives 21 ahead (cell 2), 9 below-behind (cell 4, outside), 17
  // below, 3 below-ahead (cell 2). Cell 2: 30 + 21 = 51 gives 22, 9, 17, 3. Cell 1: 22
  // gives 9, 4, 8, 1. Cell 0: 9 gives 3 (outside), 1, 5, 0 (outside).
  const std::uint8_t none[4] = {0, 0, 0, 0};
  carry->carry_row(none, wanting({0}).data(), 2, 3, dots);
  EXPECT_FALSE(carry->next_right_to_left());
  EXPECT_EQ(std::vector<int>({dots[0], dots[1], dots[2], dots[3]}), std::vector<int>({0, 0, 0, 0}));
  EXPECT_EQ(std::vector<int>({carry->waiting(0), carry->waiting(1), carry->waiting(2), carry->waiting(3)}),
            std::vector<int>({6, 12, 24, 26}));
  // A new picture starts without error.
  carry->begin(4, 16);
  EXPECT_EQ(carry->waiting(3), 0);
  EXPECT_FALSE(carry->next_right_to_left());
}

TEST(ErrorCarry, AFlatGreyPrintsItsExactShareOfDots) {
  // Every cell of a flat grey a third of a dot wants: after many rows one cell in three
  // carries a dot, and the error waiting stays small.
  auto carry = std::make_unique<ErrorCarry>();
  const int cells = 60;
  carry->begin(cells, 16);
  const std::vector<std::uint8_t> values(cells, 0);
  const auto wanted = wanting({400 / 3});
  std::vector<std::uint8_t> dots(cells);
  long total = 0;
  const int rows = 60;
  for (int row = 0; row < rows; ++row) {
    carry->carry_row(values.data(), wanted.data(), row % 2 == 0 ? 1 : 2, row % 2 == 0 ? 4 : 3, dots.data());
    for (std::uint8_t d : dots) total += d;
    for (int x = 0; x < cells; ++x) EXPECT_LT(std::abs(carry->waiting(x)), 400) << "row " << row << " cell " << x;
  }
  EXPECT_NEAR(static_cast<double>(total), cells * rows / 3.0, cells * 0.5);
}

}  // namespace
}  // namespace kalmosa::testing
