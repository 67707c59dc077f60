#include "processing/carried_error_cells.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "processing/cell_grid_walker.hpp"
#include "processing/error_carry.hpp"

namespace kalmosa {

namespace {

constexpr int kMostDots = kMaxCellSide * kMaxCellSide;
// The entry of a cell without any dot, not even the white dot: a table-2 cell without dots
// whose sample is not white, and the cell of a transparent pixel in any table.
constexpr int kBare = kMostDots + 1;

class CarriedErrorCells final : public HalftoneMethod {
 public:
  HalftonedSize output_size(const Settings& s, std::int64_t samples, std::int64_t rows) const override {
    return CellGridWalker::output_size(s, samples, rows);
  }
  void begin(const HalftoneSetup& setup) override;
  void halftone_row(std::uint8_t* samples, DotRows& out) override;

 private:
  const HalftoneSetup* setup_ = nullptr;
  // The frame's cell with its patterns indexed by the number of dots: entry d of table T
  // is level 4(d - 1) + offset(T) (0 for none), entry kBare of table 2 the bare cell.
  HalftoneCell by_dots_;
  std::array<std::int32_t, 256> wanted_of_{};  // W of a sample as read, hundredths of a level
  std::array<bool, 256> white_of_{};           // the sample's own level is 0
  std::array<std::uint8_t, 256> entry_{};      // the entry of by_dots_ a dot count draws
  int cells_ = 0;
  ErrorCarry carry_;
  // Every printed cell takes its own dot count.
  CellGridWalker grid_;
  std::array<std::uint8_t, kMaxCarryCells> values_{};  // the sample of every printed cell, with -r
  std::array<std::uint8_t, kMaxCarryCells> dots_{};
};

void CarriedErrorCells::begin(const HalftoneSetup& setup) {
  setup_ = &setup;
  const Settings& s = setup.settings;
  const GreyTables& t = setup.tables;
  const HalftoneCell& cell = setup.cell;
  const int n = cell.level_count;
  for (int v = 0; v < 256; ++v) {
    if (t.remapped) {
      const int level = setup.sample_level[t.scaled_sample[v]];
      wanted_of_[v] = 100 * level;
      white_of_[v] = level == 0;
    } else {
      const int g = t.grey_map[v];
      wanted_of_[v] = 100 * t.level_map[g] + t.level_error[g];
      white_of_[v] = setup.sample_level[v] == 0;
    }
  }
  by_dots_ = cell;
  for (int table = 1; table <= 4; ++table) {
    auto& patterns = by_dots_.dot_patterns[table - 1];
    patterns = {};
    // Beyond the most dots the last pattern stands, never drawn.
    const int most = most_dots(n, table);
    for (int d = 0; d <= kMostDots; ++d)
      patterns[d] = cell.dot_patterns[table - 1][level_of_dots(std::min(d, most), table)];
  }
  cells_ = setup.sample_count * s.repeat_h;
  carry_.begin(cells_, n);
  for (int v = 0; v < 256; ++v) entry_[v] = static_cast<std::uint8_t>(std::min(v, kBare));
  grid_.begin(setup, by_dots_, entry_.data(), kBare, 1);
}

void CarriedErrorCells::halftone_row(std::uint8_t* samples, DotRows& out) {
  const Settings& s = setup_->settings;
  const int w = setup_->sample_count;
  const int repeat_h = s.repeat_h;
  // Repetitions are cells of their own with their sample's wanted level. The preview's
  // levels overwrite the samples, which the white dot and the next repetition still read.
  const std::uint8_t* values = samples;
  if (repeat_h > 1 || s.show_on_screen) {
    for (int i = 0, x = 0; i < w; ++i)
      for (int k = 0; k < repeat_h; ++k) values_[x++] = samples[i];
    values = values_.data();
  }
  std::uint8_t* dots = dots_.data();
  const PaperRow* paper = setup_->paper != nullptr && setup_->paper->any ? setup_->paper : nullptr;
  grid_.write_picture_row(out, [&](int repeat, const CellRowTables& tables) {
    carry_.carry_row(values, wanted_of_.data(), tables.first, tables.second, dots);
    // The preview shows the level drawn in the sample's first cell.
    if (repeat == 0 && s.show_on_screen)
      for (int i = 0; i < w; ++i) {
        const int x = i * repeat_h;
        samples[i] = static_cast<std::uint8_t>(level_of_dots(dots[x], x % 2 == 0 ? tables.first : tables.second));
      }
    // Transparent cells stay paper, without even the white dot: they print nothing of the
    // error carried to them.
    if (paper != nullptr)
      for (int i = 0; i < w; ++i) {
        if (paper->flags[i] == 0) continue;
        std::memset(dots + i * repeat_h, kBare, static_cast<std::size_t>(repeat_h));
        if (repeat == 0 && s.show_on_screen) samples[i] = kPaperLevel;
      }
    // A table-2 cell without dots shows the white dot only where its sample is white.
    const int bare_parity = tables.first == 2 ? 0 : tables.second == 2 ? 1 : -1;
    if (bare_parity >= 0)
      for (int x = bare_parity; x < cells_; x += 2)
        if (dots[x] == 0 && !white_of_[values[x]]) dots[x] = kBare;
    return GridCells{dots, false};
  });
}

}  // namespace

std::unique_ptr<HalftoneMethod> make_carried_error_cells() { return std::make_unique<CarriedErrorCells>(); }

}  // namespace kalmosa
