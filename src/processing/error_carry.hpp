// Halftoning that carries each cell's rounding error to its neighbours: how many of its
// dots a cell prints, from the level it wants plus the error carried to it, and how the
// error left over is passed on (Floyd–Steinberg shares, serpentine cell rows). Integers
// only, in hundredths of a level; one dot of a cell is worth 400 of them, as a cell holds
// a quarter of a level's dots.
#pragma once

#include <array>
#include <cstdint>

#include "run/cell_grid.hpp"

namespace kalmosa {

inline constexpr std::int32_t kDotWorth = 400;
// Cells of one cell row at most: an output row holds at most kMaxDotRowBytes × 8 printer
// pixels.
inline constexpr int kMaxCarryCells = kMaxDotRowBytes * 8;

// The threshold shift of a table: a table whose dots come early takes its dot a little
// sooner, so that the four tables of a block grow in the order of the clustered cells.
int table_bias(int table);
// The most dots a cell of `table` may print when levels stop at `level_count`: the last d
// whose level 4(d − 1) + offset stays within it (0 when even the first does not).
int most_dots(int level_count, int table);
// The level that draws d dots in `table`: 0 for none, otherwise 4(d − 1) + offset.
int level_of_dots(int dots, int table);

// The Floyd–Steinberg shares of an error: 7/16 ahead, 3/16 below-behind, 5/16 below,
// 1/16 below-ahead, each truncated toward zero, the remainder added to "below", so that
// the four add up to the error.
struct ErrorShares {
  std::int32_t ahead, below_behind, below, below_ahead;
};
ErrorShares share_error(std::int32_t error);

// The carried error of a picture: the errors waiting for this cell row and the next one,
// and the share carried along the row. Cell rows go top to bottom, the first left to
// right, the next right to left, and so on.
class ErrorCarry {
 public:
  ErrorCarry();

  // A new picture of `cells` cells a row (even, at most kMaxCarryCells) and levels
  // 0..level_count.
  void begin(int cells, int level_count);

  // The dots of every cell of the next cell row: cell x (counted from the left) holds
  // values[x], whose wanted level in hundredths is wanted_of[values[x]]; cells at even x
  // use `first_table`, at odd x `second_table`; dots[x] receives the dot count.
  void carry_row(const std::uint8_t* values, const std::int32_t* wanted_of, int first_table, int second_table,
                 std::uint8_t* dots);

  // The error waiting for cell x of the next cell row (for tests).
  std::int32_t waiting(int x) const { return rows_[current_][static_cast<std::size_t>(x) + 1]; }
  bool next_right_to_left() const { return right_to_left_; }

  // The shares of the errors met most, looked up rather than divided; share_error is the
  // plain twin, for errors outside the span (for tests).
  static constexpr int kShareSpan = 4096;
  ErrorShares looked_up_shares(std::int32_t error) const;

 private:
  struct PackedShares {
    std::int16_t ahead, below_behind, below, below_ahead;
  };
  template <int Step>
  void carry_cells(const std::uint8_t* values, const std::int32_t* wanted_of, int first_table, int second_table,
                   std::uint8_t* dots);

  int cells_ = 0;
  std::array<int, 5> most_{};
  std::array<PackedShares, kShareSpan> shares_{};  // of -kShareSpan / 2 .. kShareSpan / 2 - 1
  // Two rows of waiting error, indexed x + 1 so that the neighbours of both end cells
  // exist; what lands outside the picture is dropped with them.
  std::array<std::array<std::int32_t, kMaxCarryCells + 2>, 2> rows_{};
  int current_ = 0;
  bool right_to_left_ = false;
};

}  // namespace kalmosa
