// The clustered cells method: every sample becomes one level, printed as repeat_h ×
// repeat_v cells of the cell grid.
#include "processing/clustered_cells.hpp"

#include <array>

#include "processing/cell_grid_walker.hpp"
#include "processing/row_smoothing.hpp"

namespace kalmosa {

namespace {

class ClusteredCells final : public HalftoneMethod {
 public:
  HalftonedSize output_size(const Settings& s, std::int64_t samples, std::int64_t rows) const override {
    return CellGridWalker::output_size(s, samples, rows);
  }
  void begin(const HalftoneSetup& setup) override;
  void halftone_row(std::uint8_t* samples, DotRows& out) override;

 private:
  const HalftoneSetup* setup_ = nullptr;
  std::array<std::int16_t, 511> step_{};  // correction[half_diff[d]], d = -255..255
  SmoothingTables smoothing_;
  // The cells take the samples' values, each printed repeat_h times across.
  CellGridWalker grid_;
};

void ClusteredCells::begin(const HalftoneSetup& setup) {
  setup_ = &setup;
  const HalftoneCell& cell = setup.cell;
  for (int d = -255; d <= 255; ++d) step_[d + 255] = setup.tables.correction[setup.tables.half_diff[d + 255] + 255];
  step_[255] = 0;  // equal neighbours move nothing
  smoothing_.step = step_.data() + 255;
  smoothing_.sample_level = setup.sample_level;
  smoothing_.level_count = cell.level_count;
  smoothing_.quiet_band = quiet_band_of(smoothing_.step);
  // The samples keep to the picture's grey range, but for a few the smoothing moves out.
  const ValueRange usual =
      setup.tables.remapped ? ValueRange{} : ValueRange{setup.tables.sample_min, setup.tables.sample_max};
  grid_.begin(setup, cell, setup.sample_level, cell.level_count, setup.settings.repeat_h, usual);
}

void ClusteredCells::halftone_row(std::uint8_t* samples, DotRows& out) {
  const HalftoneSetup& setup = *setup_;
  const int w = setup.sample_count;
  if (setup.tables.remapped)
    for (int i = 0; i < w; ++i) samples[i] = static_cast<std::uint8_t>(setup.tables.scaled_sample[samples[i]]);
  if (setup.settings.distribute_errors) smooth_row(samples, w, smoothing_);
  // A row with paper is drawn from levels, since its cells have a level of their own.
  const PaperRow* paper = setup.paper != nullptr && setup.paper->any ? setup.paper : nullptr;
  if (paper != nullptr)
    for (int i = 0; i < w; ++i) samples[i] = paper->flags[i] != 0 ? kPaperLevel : setup.sample_level[samples[i]];
  const GridCells cells{samples, paper != nullptr};
  grid_.write_picture_row(out, [&cells](int, const CellRowTables&) { return cells; });
  if (paper == nullptr && setup.settings.show_on_screen)
    for (int i = 0; i < w; ++i) samples[i] = setup.sample_level[samples[i]];
}

}  // namespace

std::unique_ptr<HalftoneMethod> make_clustered_cells() { return std::make_unique<ClusteredCells>(); }

}  // namespace kalmosa
