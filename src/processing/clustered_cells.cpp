// The clustered cells method: every sample becomes one level, printed as repeat_h ×
// repeat_v cells whose pattern tables follow the row_phase 4, 1, 2, 3 down the picture.
#include "processing/clustered_cells.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "processing/cell_rows.hpp"
#include "processing/row_smoothing.hpp"

namespace kalmosa {

namespace {

class ClusteredCells final : public HalftoneMethod {
 public:
  void begin(const HalftoneSetup& setup) override;
  void halftone_row(std::uint8_t* samples, DotRows& out) override;

 private:
  void write_cell_rows(const std::uint8_t* samples, bool by_value, DotRows& out);

  const HalftoneSetup* setup_ = nullptr;
  std::array<std::int16_t, 511> step_{};  // correction[half_diff[d]], d = -255..255
  SmoothingTables smoothing_;
  int row_phase_ = 4;
  // Codes of every cell row by row_phase and y, when the cells are plain fields; they
  // turn a sample value straight into its pixels.
  std::vector<CellRowCodes> row_codes_;
  std::vector<std::uint8_t> cell_levels_;  // one level per printed cell of the row
  std::array<std::uint8_t, kMaxDotRowBytes> out_row_{};
};

void ClusteredCells::begin(const HalftoneSetup& setup) {
  setup_ = &setup;
  const Settings& s = setup.settings;
  const HalftoneCell& cell = setup.cell;
  row_phase_ = 4;
  for (int d = -255; d <= 255; ++d) step_[d + 255] = setup.tables.correction[setup.tables.half_diff[d + 255] + 255];
  step_[255] = 0;  // equal neighbours move nothing
  smoothing_.step = step_.data() + 255;
  smoothing_.sample_level = setup.sample_level;
  smoothing_.level_count = cell.level_count;
  smoothing_.quiet_band = quiet_band_of(smoothing_.step);
  cell_levels_.assign(static_cast<std::size_t>(setup.sample_count) * s.repeat_h, 0);
  row_codes_.clear();
  if (!cell_rows_are_fields(cell, cell.level_count, s.repeat_h)) return;
  row_codes_.resize(static_cast<std::size_t>(4 * cell.rect_height));
  for (int phase = 1; phase <= 4; ++phase) {
    const CellRowTables tables = cell_row_tables(phase, s.separate_grey_dots);
    for (int y = 0; y < cell.rect_height; ++y)
      build_cell_row_codes(cell, setup.sample_level, y, tables, s.repeat_h,
                           row_codes_[(phase - 1) * cell.rect_height + y]);
  }
}

// `samples` holds sample values for the field codes (by_value), levels otherwise.
void ClusteredCells::write_cell_rows(const std::uint8_t* samples, bool by_value, DotRows& out) {
  const HalftoneCell& cell = setup_->cell;
  const Settings& s = setup_->settings;
  const int w = setup_->sample_count;
  const int n = setup_->out_row_bytes;
  std::uint8_t* row = out_row_.data();
  const int cell_count = w * s.repeat_h;
  if (!by_value) {
    std::uint8_t* levels = cell_levels_.data();
    for (int i = 0; i < w; ++i)
      for (int k = 0; k < s.repeat_h; ++k) *levels++ = samples[i];
  }
  for (int repeat = 0; repeat < s.repeat_v; ++repeat) {
    if (by_value) {
      for (int y = 0; y < cell.rect_height; ++y) {
        build_cell_row(row_codes_[(row_phase_ - 1) * cell.rect_height + y], samples, w, row, n);
        out.append(row);
      }
    } else {
      const CellRowTables tables = cell_row_tables(row_phase_, s.separate_grey_dots);
      for (int y = 0; y < cell.rect_height; ++y) {
        draw_cell_row(cell, tables, y, cell_levels_.data(), cell_count, row, n);
        out.append(row);
      }
    }
    if (s.separate_grey_dots && (row_phase_ == 2 || row_phase_ == 4)) {
      std::memset(row, 0xFF, static_cast<std::size_t>(n));
      out.append(row);
    }
    row_phase_ = row_phase_ % 4 + 1;
  }
}

void ClusteredCells::halftone_row(std::uint8_t* samples, DotRows& out) {
  const HalftoneSetup& setup = *setup_;
  const int w = setup.sample_count;
  if (setup.tables.remapped)
    for (int i = 0; i < w; ++i) samples[i] = static_cast<std::uint8_t>(setup.tables.scaled_sample[samples[i]]);
  if (setup.settings.distribute_errors) smooth_row(samples, w, smoothing_);
  // The field codes are looked up by sample value; the general drawing takes levels, and
  // draws the rows with paper, whose cells have a level of their own.
  const PaperRow* paper = setup.paper != nullptr && setup.paper->any ? setup.paper : nullptr;
  const bool by_value = !row_codes_.empty() && paper == nullptr;
  if (!by_value) for (int i = 0; i < w; ++i) samples[i] = setup.sample_level[samples[i]];
  if (paper != nullptr)
    for (int i = 0; i < w; ++i)
      if (paper->flags[i] != 0) samples[i] = kPaperLevel;
  write_cell_rows(samples, by_value, out);
  if (by_value && setup.settings.show_on_screen)
    for (int i = 0; i < w; ++i) samples[i] = setup.sample_level[samples[i]];
}

}  // namespace

std::unique_ptr<HalftoneMethod> make_clustered_cells() { return std::make_unique<ClusteredCells>(); }

}  // namespace kalmosa
