#include "processing/error_carry.hpp"

#include <algorithm>

namespace kalmosa {

namespace {

// Indexed by table 1..4. The tables in the order their dots come in: table T's k-th dot
// arrives at level 4(k − 1) + kOffsets[T]; offsets 1, 2, 3, 4 for tables 2, 4, 1, 3.
constexpr int kOffsets[5] = {0, 3, 1, 4, 2};
constexpr int kBiases[5] = {0, -25, 75, -75, 25};

}  // namespace

int table_bias(int table) { return kBiases[table]; }

int most_dots(int level_count, int table) {
  const int room = level_count - kOffsets[table];
  return room < 0 ? 0 : room / 4 + 1;
}

int level_of_dots(int dots, int table) { return dots == 0 ? 0 : 4 * (dots - 1) + kOffsets[table]; }

ErrorShares share_error(std::int32_t error) {
  ErrorShares s{};
  s.ahead = error * 7 / 16;
  s.below_behind = error * 3 / 16;
  s.below_ahead = error / 16;
  s.below = error - s.ahead - s.below_behind - s.below_ahead;
  return s;
}

ErrorCarry::ErrorCarry() {
  for (int i = 0; i < kShareSpan; ++i) {
    const ErrorShares s = share_error(i - kShareSpan / 2);
    shares_[static_cast<std::size_t>(i)] = {static_cast<std::int16_t>(s.ahead), static_cast<std::int16_t>(s.below_behind),
                                            static_cast<std::int16_t>(s.below),
                                            static_cast<std::int16_t>(s.below_ahead)};
  }
}

ErrorShares ErrorCarry::looked_up_shares(std::int32_t error) const {
  const auto index = static_cast<std::uint32_t>(error + kShareSpan / 2);
  if (index >= static_cast<std::uint32_t>(kShareSpan)) return share_error(error);
  const PackedShares& s = shares_[index];
  return {s.ahead, s.below_behind, s.below, s.below_ahead};
}

void ErrorCarry::begin(int cells, int level_count) {
  cells_ = std::clamp(cells - cells % 2, 0, kMaxCarryCells);
  for (int table = 1; table <= 4; ++table) most_[table] = most_dots(level_count, table);
  for (auto& row : rows_) row.fill(0);
  current_ = 0;
  right_to_left_ = false;
}

// One cell row in the direction Step (+1 left to right, -1 right to left). The "below"
// shares are summed in registers and every entry of the next row is written once: the
// entry behind a cell is complete once that cell has passed its share to it.
template <int Step>
void ErrorCarry::carry_cells(const std::uint8_t* values, const std::int32_t* wanted_of, int first_table,
                             int second_table, std::uint8_t* dots) {
  const std::int32_t* here = rows_[current_].data() + 1;
  std::int32_t* below = rows_[1 - current_].data() + 1;
  // A row starts at an even cell going right and at an odd one going left (cells_ is
  // even); the cells then alternate. Round to nearest: half a dot plus the table's shift.
  const int lead_table = Step > 0 ? first_table : second_table;
  const int trail_table = Step > 0 ? second_table : first_table;
  const std::int32_t lead_lift = kDotWorth / 2 + table_bias(lead_table);
  const std::int32_t trail_lift = kDotWorth / 2 + table_bias(trail_table);
  const std::int32_t lead_most = most_[lead_table];
  const std::int32_t trail_most = most_[trail_table];
  std::int32_t carried = 0;  // the share ahead
  std::int32_t behind = 0;   // the entry below the cell before
  std::int32_t under = 0;    // the entry below this cell
  auto cell = [&](int x, std::int32_t lift, std::int32_t most) {
    const std::int32_t v = wanted_of[values[x]] + here[x] + carried;
    // A negative sum is held at no dot, as its floor would be.
    const std::int32_t t = v + lift;
    const std::int32_t d =
        t < 0 ? 0 : std::min(static_cast<std::int32_t>(static_cast<std::uint32_t>(t) / kDotWorth), most);
    dots[x] = static_cast<std::uint8_t>(d);
    const std::int32_t e = v - kDotWorth * d;
    const auto index = static_cast<std::uint32_t>(e + kShareSpan / 2);
    std::int32_t ahead, below_behind, below_here, below_ahead;
    if (index < static_cast<std::uint32_t>(kShareSpan)) {
      const PackedShares& s = shares_[index];
      ahead = s.ahead, below_behind = s.below_behind, below_here = s.below, below_ahead = s.below_ahead;
    } else {
      const ErrorShares s = share_error(e);
      ahead = s.ahead, below_behind = s.below_behind, below_here = s.below, below_ahead = s.below_ahead;
    }
    // The share ahead of the last cell leaves the picture with `carried`.
    carried = ahead;
    below[x - Step] = behind + below_behind;
    behind = under + below_here;
    under = below_ahead;
  };
  const int cells = cells_;
  int x = Step > 0 ? 0 : cells - 1;
  for (int n = 0; n < cells; n += 2, x += 2 * Step) {
    cell(x, lead_lift, lead_most);
    cell(x + Step, trail_lift, trail_most);
  }
  below[x - Step] = behind;
}

void ErrorCarry::carry_row(const std::uint8_t* values, const std::int32_t* wanted_of, int first_table,
                           int second_table, std::uint8_t* dots) {
  if (right_to_left_)
    carry_cells<-1>(values, wanted_of, first_table, second_table, dots);
  else
    carry_cells<1>(values, wanted_of, first_table, second_table, dots);
  current_ = 1 - current_;
  right_to_left_ = !right_to_left_;
}

}  // namespace kalmosa
