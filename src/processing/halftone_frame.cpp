// The halftoning frame: the font temporary file, the cell and the grey analysis, then the
// row loop that hands every picture row to the method, buffers its dot rows and draws the
// preview, and the geometry of the method's output, which makes the 1-bit result the
// raster source of the font division.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "run/stops.hpp"
#include "processing/grey_analysis.hpp"
#include "processing/halftone_cell.hpp"
#include "processing/halftone_method.hpp"
#include "processing/processing.hpp"
#include "run/raster_rows.hpp"
#include "run/display.hpp"
#include "run/raster_files.hpp"

namespace kalmosa {

namespace {

// The dot rows, written to the font temporary file in large blocks.
class FontTempRows final : public DotRows {
 public:
  FontTempRows(RunState& run, std::int64_t row_bytes) : run_(run), row_bytes_(static_cast<std::size_t>(row_bytes)) {}
  void append(const std::uint8_t* row) override {
    if (fill_ + row_bytes_ > kBlockBytes) flush();
    std::memcpy(buffer_.data() + fill_, row, row_bytes_);
    fill_ += row_bytes_;
  }
  void flush() {
    run_.io_code = run_.output.write(buffer_.data(), fill_);
    if (run_.io_code != 0) fail_file(run_, "Error occured when writing file ", run_.temp_name, "!");
    fill_ = 0;
  }
  bool empty() const { return fill_ == 0; }

 private:
  RunState& run_;
  std::size_t row_bytes_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(kBlockBytes, 0xFF);
  std::size_t fill_ = 0;
};

void create_font_temp_file(RunState& run) {
  run.font_temp_name = run.tex_name + ".tmp";
  // The file is kept under this name after the q key: a picture of that very name would
  // be lost.
  if (is_input_file(run, run.font_temp_name))
    refuse(run, "kalmosa: tempfile ", run.font_temp_name, " would replace the picture, choose another name with -f");
  run.io_code = run.temps.create(run.output, run.font_temp_name);
  if (run.io_code != 0) fail_file(run, "Tempfile for font ", run.tex_name, " not found, abort");
  run.temp_name = run.temps.path_of(run.font_temp_name);
}

// The size of the method's output, refused when its rows do not fit the halftoning's rows
// or its row count does not fit 32 bits.
HalftonedSize settle_output_size(RunState& run, const HalftoneMethod& method, std::int32_t sample_count) {
  const HalftonedSize out = method.output_size(run.settings, sample_count, run.picture.rows);
  if (!dot_row_fits(out.row_bytes)) refuse_long_dot_rows(run);
  if (out.rows > std::numeric_limits<std::int32_t>::max())
    refuse(run, "kalmosa: Too many rows for the halftoned picture!");
  return out;
}

}  // namespace

HalftoneOutcome halftone_picture(RunState& run, Display& display) {
  const Settings& s = run.settings;
  PictureInfo& p = run.picture;
  run.console.sayln("Halftone picture required");

  p.row_bytes = static_cast<std::uint16_t>((p.width * p.bits_per_sample + 7) / 8);
  const std::unique_ptr<HalftoneMethod> method = make_halftone_method(s);

  create_font_temp_file(run);
  HalftoneCell cell;
  build_halftone_cell(cell, s.grey_rect_width, s.grey_rect_height, s.reduce_colours, s.white_light_grey);
  const auto sample_count = static_cast<std::int32_t>(CellGrid::printed_samples(p.width));
  const HalftonedSize out = settle_output_size(run, *method, sample_count);

  GreyTables tables;
  scan_grey_range(run, tables, cell.level_count, sample_count);

  run.console.sayln("Dithering the picture");
  FontTempRows dot_rows(run, out.row_bytes);

  display.detect_adapter();
  display.set_display_mode(true);
  if (s.show_on_screen) {
    display.clear_graphics_page();
    display.begin_grey_preview();
  }

  start_raster_rows(run);
  build_grey_tables(run, tables, cell.level_count);
  build_smoothing_tables(run, tables);
  std::array<std::uint8_t, 256> sample_level{};
  for (int v = 0; v < 256; ++v) sample_level[v] = tables.level_map[tables.grey_map[v]];
  // Transparent pixels, when the reader found any and the raster is still the one they
  // describe; the preview shows them white.
  const bool has_paper = !run.paper.empty() && run.paper.width == p.width && run.paper.rows == p.rows;
  std::vector<std::uint8_t> paper_flags(has_paper ? static_cast<std::size_t>(sample_count) : 0);
  PaperRow paper_row{paper_flags.data(), false};
  if (has_paper) tables.screen_grey[kPaperLevel] = 15;
  const auto out_width = static_cast<std::int32_t>(out.width);
  const auto out_row_bytes = static_cast<std::int32_t>(out.row_bytes);
  const HalftoneSetup setup{s, cell, tables, sample_level.data(), sample_count, out_width, out_row_bytes,
                            has_paper ? &paper_row : nullptr};
  method->begin(setup);

  // The samples of a picture row, then its levels, then the preview's greys.
  GreyRow grey_row{};
  std::uint8_t* g = grey_row.data();
  for (std::int32_t y = 0; y < p.rows; ++y) {
    read_grey_row(run, grey_row, sample_count);
    if (has_paper) paper_row.any = run.paper.row_flags(y, sample_count, paper_flags.data());
    method->halftone_row(g, dot_rows);
    if (s.show_on_screen) {
      for (int i = 0; i < sample_count; ++i) g[i] = tables.screen_grey[g[i]];
      display.draw_grey_row(g, sample_count, p.max_grey);
    }
  }
  if (!dot_rows.empty()) dot_rows.flush();

  if (s.show_on_screen && display.end_grey_preview() == 'q') {
    close_file(run, run.output);
    return {true, out_row_bytes};
  }
  display.set_display_mode(false);

  p.data_offset = 0;
  p.width = out_width;
  p.pixels_before_pad = 0;
  p.unpadded_width = 0;
  p.row_bytes = out_row_bytes;
  p.line_length = out_row_bytes;
  p.rows = static_cast<std::int32_t>(out.rows);
  // The font temporary file is plain rows of 1-bit pixels, never inverted.
  p.cut_records = false;
  p.invert = false;
  p.white_byte = 0xFF;
  p.white_bit = 1;

  make_temp_the_input(run, run.font_temp_name.c_str());
  return {false, out_row_bytes};
}

}  // namespace kalmosa
