// Halftoning of a grey picture: the font temporary file, the cell and the grey analysis,
// then the row loop (smoothing, levels, cell rows from the pattern tables, the preview),
// and the new geometry that makes the 1-bit result the raster source of the font division.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "run/stops.hpp"
#include "processing/cell_rows.hpp"
#include "processing/grey_analysis.hpp"
#include "processing/halftone_cell.hpp"
#include "processing/processing.hpp"
#include "run/raster_rows.hpp"
#include "run/display.hpp"
#include "run/raster_files.hpp"

namespace kalmosa {

namespace {

constexpr std::int64_t kMaxOutRowBytes = 1280;

struct Halftoning {
  HalftoneCell cell;
  GreyTables tables;
  std::array<std::uint8_t, 256> sample_level{};  // level_map[grey_map[s]]
  std::array<std::int16_t, 511> step{};          // correction[half_diff[d]], d = -255..255
  std::int32_t sample_count = 0;                 // w, even
  std::int32_t out_width = 0;                    // pixels of an output row
  std::int32_t out_row_bytes = 0;
  std::int32_t out_rows = 0;
  int row_phase = 4;
  // The rows of the call: the samples (then levels, then preview greys) of the picture
  // row, one output row, and the block of output rows written at once.
  GreyRow grey_row{};
  RowBuffer out_row{};
  std::vector<std::uint8_t> font_temp_buffer = std::vector<std::uint8_t>(kHeapBufferBytes, 0xFF);
  std::int32_t font_buffer_fill = 0;
  // Codes of every cell row by row_phase and y, when the cells are plain fields; they
  // turn a sample value straight into its pixels.
  std::vector<CellRowCodes> row_codes;
};

// The pair of pattern tables of a cell row, by row_phase 1..4: every 2 × 2 block of cells
// holds each table once.
constexpr int kTablePairs[5][2] = {{0, 0}, {2, 3}, {4, 1}, {3, 2}, {1, 4}};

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

// Output row length and rows, from the exact products so that nothing wraps.
void settle_output_size(RunState& run, Halftoning& h) {
  const Settings& s = run.settings;
  const std::int64_t u = h.cell.rect_width;
  const std::int64_t c = h.cell.rect_height;
  const std::int64_t w = h.sample_count;
  const std::int64_t cell_bits = s.separate_grey_dots ? u * w + w / 2 : u * w;
  const std::int64_t width = cell_bits * s.repeat_h;
  const std::int64_t row_bytes = (width + 7) / 8;
  if (row_bytes > kMaxOutRowBytes) {
    before_message(run);
    run.console.diagln("Only up to 1280 bytes in one row allowed!");
    refuse(run, "Try again by decreasing param <u> or <r=n>");
  }
  const std::int64_t cell_rows = std::int64_t{run.picture.rows} * s.repeat_v;
  const std::int64_t rows = s.separate_grey_dots ? c * cell_rows + (cell_rows + 1) / 2 : c * cell_rows;
  if (rows > std::numeric_limits<std::int32_t>::max())
    refuse(run, "kalmosa: Too many rows for the halftoned picture!");
  h.out_width = static_cast<std::int32_t>(width);
  h.out_row_bytes = static_cast<std::int32_t>(row_bytes);
  h.out_rows = static_cast<std::int32_t>(rows);
}

void flush_font_buffer(RunState& run, Halftoning& h) {
  run.io_code = run.output.write(h.font_temp_buffer.data(), static_cast<std::size_t>(h.font_buffer_fill));
  if (run.io_code != 0) fail_file(run, "Error occured when writing file ", run.temp_name, "!");
  h.font_buffer_fill = 0;
}

void append_row(RunState& run, Halftoning& h, const std::uint8_t* row) {
  const std::int32_t n = h.out_row_bytes;
  if (h.font_buffer_fill + n > kHeapBufferBytes) flush_font_buffer(run, h);
  std::memcpy(h.font_temp_buffer.data() + h.font_buffer_fill, row, static_cast<std::size_t>(n));
  h.font_buffer_fill += n;
}

// Two passes, each moving a pixel toward its already treated neighbour; the changes
// carry on along the row.
void smooth_row(Halftoning& h) {
  std::uint8_t* g = h.grey_row.data();
  const int w = h.sample_count;
  const int n = h.cell.level_count;
  const std::int16_t* step = h.step.data() + 255;
  const std::uint8_t* sample_level = h.sample_level.data();
  auto move_toward = [&](int source, int target) {
    const int e = step[g[source] - g[target]];
    if (e == 0) return;
    const int level = sample_level[g[target]];
    if (std::abs(level + e) > n) return;
    // Held inside the grey map: wrapping would turn a dark pixel light.
    const int moved = std::clamp(g[target] + e, 0, 255);
    // Where one raw step is worth several levels (a narrow grey range), a move of more
    // than |e| levels would run on along the row in stripes; such a pair is left alone.
    if (std::abs(sample_level[moved] - level) > std::abs(e)) return;
    g[target] = static_cast<std::uint8_t>(moved);
  };
  for (int k = 1; k < w; ++k) move_toward(k - 1, k);
  for (int k = w - 2; k >= 0; --k) move_toward(k + 1, k);
}

void write_cell_rows(RunState& run, Halftoning& h) {
  const HalftoneCell& cell = h.cell;
  const unsigned u = cell.rect_width;
  const int w = h.sample_count;
  const int n = h.out_row_bytes;
  const int repeat_h = run.settings.repeat_h;
  const int repeat_v = run.settings.repeat_v;
  const bool separate = run.settings.separate_grey_dots;
  std::uint8_t* row = h.out_row.data();
  const std::uint8_t* levels = h.grey_row.data();
  // Bits beyond the width in the last byte; dots of a cell wider than u (c > u) may
  // reach them and must not leave the picture.
  const unsigned used = static_cast<unsigned>(h.out_width % 8);
  const auto tail = static_cast<std::uint8_t>(used == 0 ? 0 : 0xFF >> used);

  for (int repeat = 0; repeat < repeat_v; ++repeat) {
    const int* pair = kTablePairs[h.row_phase];
    const auto& first = cell.dot_patterns[pair[0] - 1];
    const auto& second = cell.dot_patterns[pair[1] - 1];
    const unsigned first_step = u + (separate && (pair[0] == 1 || pair[0] == 3) ? 1 : 0);
    const unsigned second_step = u + (separate && (pair[1] == 1 || pair[1] == 3) ? 1 : 0);
    for (int y = 0; y < cell.rect_height; ++y) {
      if (!h.row_codes.empty()) {
        build_cell_row(h.row_codes[(h.row_phase - 1) * cell.rect_height + y], levels, w, row, n);
        append_row(run, h, row);
        continue;
      }
      std::memset(row, 0, static_cast<std::size_t>(n));
      unsigned p = 0;
      bool toggle = false;
      for (int i = 0; i < w; ++i) {
        const std::uint8_t level = levels[i];
        for (int k = 0; k < repeat_h; ++k) {
          const std::uint8_t b = toggle ? second[level][y] : first[level][y];
          const unsigned byte = p >> 3;
          const unsigned o = p & 7;
          if (o == 0) {
            row[byte] = b;
          } else {
            row[byte] |= static_cast<std::uint8_t>(b >> o);
            if (o + u > 8) row[byte + 1] = static_cast<std::uint8_t>(b << (8 - o));
          }
          p += toggle ? second_step : first_step;
          toggle = !toggle;
        }
      }
      for (int k = 0; k < n; ++k) row[k] = static_cast<std::uint8_t>(~row[k]);
      row[n - 1] |= tail;
      append_row(run, h, row);
    }
    if (separate && (h.row_phase == 2 || h.row_phase == 4)) {
      std::memset(row, 0xFF, static_cast<std::size_t>(n));
      append_row(run, h, row);
    }
    h.row_phase = h.row_phase % 4 + 1;
  }
}

void halftone_row(RunState& run, Halftoning& h, Display& display) {
  std::uint8_t* g = h.grey_row.data();
  const int w = h.sample_count;
  read_grey_row(run, h.grey_row, w);
  if (h.tables.remapped)
    for (int i = 0; i < w; ++i) g[i] = static_cast<std::uint8_t>(h.tables.scaled_sample[g[i]]);
  if (run.settings.distribute_errors) smooth_row(h);
  // The field codes are looked up by sample value; the general builder takes levels.
  const bool by_value = !h.row_codes.empty();
  if (!by_value) for (int i = 0; i < w; ++i) g[i] = h.sample_level[g[i]];
  write_cell_rows(run, h);
  if (run.settings.show_on_screen) {
    if (by_value) for (int i = 0; i < w; ++i) g[i] = h.sample_level[g[i]];
    // The levels are written out; the row now carries the preview's greys.
    for (int i = 0; i < w; ++i) g[i] = h.tables.screen_grey[g[i]];
    display.draw_grey_row(g, w, run.picture.max_grey);
  }
}

void prepare_cell_row_codes(const Settings& s, Halftoning& h) {
  const HalftoneCell& cell = h.cell;
  if (!cell_rows_are_fields(cell, cell.level_count, s.repeat_h)) return;
  h.row_codes.resize(static_cast<std::size_t>(4 * cell.rect_height));
  for (int phase = 1; phase <= 4; ++phase) {
    const int* pair = kTablePairs[phase];
    const bool first_gap = s.separate_grey_dots && (pair[0] == 1 || pair[0] == 3);
    const bool second_gap = s.separate_grey_dots && (pair[1] == 1 || pair[1] == 3);
    for (int y = 0; y < cell.rect_height; ++y)
      build_cell_row_codes(cell, h.sample_level.data(), y, pair[0], pair[1], first_gap, second_gap, s.repeat_h,
                           h.row_codes[(phase - 1) * cell.rect_height + y]);
  }
}

}  // namespace

HalftoneOutcome halftone_picture(RunState& run, Display& display) {
  const Settings& s = run.settings;
  PictureInfo& p = run.picture;
  run.console.sayln("Halftone picture required");

  p.row_bytes = static_cast<std::uint16_t>((p.width * p.bits_per_sample + 7) / 8);
  Halftoning h;
  h.sample_count = p.width;

  create_font_temp_file(run);
  build_halftone_cell(h.cell, s.grey_rect_width, s.grey_rect_height, s.reduce_colours, s.white_light_grey);
  h.sample_count -= h.sample_count % 2;
  settle_output_size(run, h);

  scan_grey_range(run, h.tables, h.cell.level_count, h.sample_count);

  run.console.sayln("Dithering the picture");
  std::fill(h.font_temp_buffer.begin(), h.font_temp_buffer.end(), std::uint8_t{0xFF});
  h.font_buffer_fill = 0;

  display.detect_adapter();
  display.set_display_mode(true);
  if (s.show_on_screen) {
    display.clear_graphics_page();
    display.begin_grey_preview();
  }

  start_raster_rows(run);
  h.row_phase = 4;
  build_grey_tables(run, h.tables, h.cell.level_count);
  build_smoothing_tables(run, h.tables);
  for (int v = 0; v < 256; ++v) h.sample_level[v] = h.tables.level_map[h.tables.grey_map[v]];
  prepare_cell_row_codes(s, h);
  for (int d = -255; d <= 255; ++d) h.step[d + 255] = h.tables.correction[h.tables.half_diff[d + 255] + 255];
  h.step[255] = 0;  // equal neighbours move nothing

  for (std::int32_t rows_left = p.rows; rows_left > 0; --rows_left) halftone_row(run, h, display);
  if (h.font_buffer_fill > 0) flush_font_buffer(run, h);

  if (s.show_on_screen && display.end_grey_preview() == 'q') {
    close_file(run, run.output);
    return {true, h.out_row_bytes};
  }
  display.set_display_mode(false);

  p.data_offset = 0;
  p.width = h.out_width;
  p.pixels_before_pad = 0;
  p.row_bytes = h.out_row_bytes;
  p.line_length = h.out_row_bytes;
  p.rows = h.out_rows;
  // The font temporary file is plain rows of 1-bit pixels, never inverted.
  p.cut_records = false;
  p.invert = false;
  p.white_byte = 0xFF;
  p.white_bit = 1;

  make_temp_the_input(run, run.font_temp_name.c_str());
  return {false, h.out_row_bytes};
}

}  // namespace kalmosa
