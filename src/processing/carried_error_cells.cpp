#include "processing/carried_error_cells.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "processing/cell_rows.hpp"
#include "processing/error_carry.hpp"

namespace kalmosa {

namespace {

constexpr int kMostDots = kMaxCellSide * kMaxCellSide;
// The entry of a cell without any dot, not even the white dot: a table-2 cell without dots
// whose sample is not white, and the cell of a transparent pixel in any table.
constexpr int kBare = kMostDots + 1;

class CarriedErrorCells final : public HalftoneMethod {
 public:
  void begin(const HalftoneSetup& setup) override;
  void halftone_row(std::uint8_t* samples, DotRows& out) override;

 private:
  const HalftoneSetup* setup_ = nullptr;
  // The frame's cell with its patterns indexed by the number of dots: entry d of table T
  // is level 4(d - 1) + offset(T) (0 for none), entry kBare of table 2 the bare cell.
  HalftoneCell by_dots_;
  std::array<std::int32_t, 256> wanted_of_{};  // W of a sample as read, hundredths of a level
  std::array<bool, 256> white_of_{};           // the sample's own level is 0
  int cells_ = 0;
  int row_phase_ = 4;
  ErrorCarry carry_;
  // Codes of every cell row by row_phase and y, one printed cell a field, indexed by the
  // dots, when the cells are plain fields.
  std::vector<CellRowCodes> row_codes_;
  std::array<std::uint8_t, kMaxCarryCells> values_{};  // the sample of every printed cell, with -r
  std::array<std::uint8_t, kMaxCarryCells> dots_{};
  std::array<std::uint8_t, kMaxDotRowBytes> out_row_{};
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
  row_phase_ = 4;

  row_codes_.clear();
  if (!cell_rows_are_fields(by_dots_, kBare, 1)) return;
  std::array<std::uint8_t, 256> entry{};
  for (int v = 0; v < 256; ++v) entry[v] = static_cast<std::uint8_t>(std::min(v, kBare));
  row_codes_.resize(static_cast<std::size_t>(4 * by_dots_.rect_height));
  for (int phase = 1; phase <= 4; ++phase) {
    const CellRowTables tables = cell_row_tables(phase, s.separate_grey_dots);
    for (int y = 0; y < by_dots_.rect_height; ++y)
      build_cell_row_codes(by_dots_, entry.data(), y, tables, 1, row_codes_[(phase - 1) * by_dots_.rect_height + y]);
  }
}

void CarriedErrorCells::halftone_row(std::uint8_t* samples, DotRows& out) {
  const Settings& s = setup_->settings;
  const int w = setup_->sample_count;
  const int n = setup_->out_row_bytes;
  const int c = by_dots_.rect_height;
  const int repeat_h = s.repeat_h;
  // Repetitions are cells of their own with their sample's wanted level. The preview's
  // levels overwrite the samples, which the white dot and the next repetition still read.
  const std::uint8_t* values = samples;
  if (repeat_h > 1 || s.show_on_screen) {
    for (int i = 0, x = 0; i < w; ++i)
      for (int k = 0; k < repeat_h; ++k) values_[x++] = samples[i];
    values = values_.data();
  }
  std::uint8_t* row = out_row_.data();
  std::uint8_t* dots = dots_.data();
  const PaperRow* paper = setup_->paper != nullptr && setup_->paper->any ? setup_->paper : nullptr;
  for (int repeat = 0; repeat < s.repeat_v; ++repeat) {
    const CellRowTables tables = cell_row_tables(row_phase_, s.separate_grey_dots);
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
    for (int y = 0; y < c; ++y) {
      if (!row_codes_.empty())
        build_cell_row(row_codes_[(row_phase_ - 1) * c + y], dots, cells_, row, n);
      else
        draw_cell_row(by_dots_, tables, y, dots, cells_, row, n);
      out.append(row);
    }
    if (s.separate_grey_dots && (row_phase_ == 2 || row_phase_ == 4)) {
      std::memset(row, 0xFF, static_cast<std::size_t>(n));
      out.append(row);
    }
    row_phase_ = row_phase_ % 4 + 1;
  }
}

}  // namespace

std::unique_ptr<HalftoneMethod> make_carried_error_cells() { return std::make_unique<CarriedErrorCells>(); }

}  // namespace kalmosa
