// Scaling to a size on paper (-m, -n): the picture is resampled to the number of pixels
// that gives that size once every pixel has become its halftone cell. Columns and rows
// are grown by interpolated pixels and duplicated rows, or shrunk by merging pixels and
// skipping rows, following one stepping rule in each direction. The result is the other
// temporary work file.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "run/stops.hpp"
#include "processing/grey_analysis.hpp"
#include "processing/processing.hpp"
#include "run/cell_grid.hpp"
#include "run/paper_size.hpp"
#include "run/raster_rows.hpp"
#include "run/raster_files.hpp"
#include "run/work_raster.hpp"

namespace kalmosa {

namespace {

// Rows stay within the 16-bit counts of the later stages.
constexpr std::int64_t kMostScaledRows = 32767;
// Far beyond any target that passes the checks, and safe to multiply.
constexpr std::int64_t kTargetCap = 1000000000;

// Round, halves away from zero; nothing below 0 or beyond the cap, and NaN as 0.
std::int64_t round_target(double value) {
  if (!(value > 0)) return 0;
  if (value >= static_cast<double>(kTargetCap)) return kTargetCap;
  return std::llround(value);
}

// The position of the m-th step: Round(m * s).
std::int64_t step_position(std::int64_t m, double s) { return std::llround(static_cast<double>(m) * s); }

struct Target {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The target for a picture of `width` pixels and the run's rows.
Target target_size(const RunState& run, std::int32_t width) {
  const Settings& s = run.settings;
  const PictureInfo& p = run.picture;
  // The cells a grey picture is printed with. A black-and-white one is printed pixel for
  // pixel, but its plan still counts the gaps and repetitions of -s and -r.
  CellGrid grid = cell_grid(s);
  if (!p.grey) grid.cell_width = grid.cell_height = 1;
  Target t;
  if (s.paper_width_mm != 0)
    t.width = round_target((asked_width_mm(s) * s.h_resolution / kMillimetresPerInch) / grid.across_per_sample());
  if (s.paper_height_mm != 0)
    t.height = round_target((asked_height_mm(s) * s.v_resolution / kMillimetresPerInch) / grid.down_per_sample());
  // A missing size keeps the proportions of the picture.
  if (t.height == 0) t.height = round_target((static_cast<double>(p.rows) / width) * static_cast<double>(t.width));
  if (t.width == 0) t.width = round_target((static_cast<double>(width) / p.rows) * static_cast<double>(t.height));
  return t;
}

// The horizontal stepping of a run, the same for every row, worked out once from the step
// positions Round(m × sH): which pixels a row keeps, merges or gains.
struct ColumnPlan {
  bool grow = false;
  // Growing: the pixels inserted after sample i, two thirds toward the next one (toward
  // the last one after the last sample).
  std::vector<std::uint32_t> inserted;
  // Shrinking (or equal): sample i is not kept but merged, one third, into the next.
  std::vector<std::uint8_t> merged;
  // The samples a row walks and the pixels it keeps: only the first target-width pixels
  // of those emitted are stored, later ones are dropped.
  std::int32_t walked = 0;
  std::int64_t stored = 0;
};

// The geometry of one scaling run, fixed before the first row.
struct Scaling {
  std::int32_t width = 0;   // w, samples of an input row
  std::int64_t target_width = 0;
  int bits = 1;              // x
  std::size_t out_row_bytes = 0;
  double step_h = 0;
  double step_v = 0;
  bool grow_h = false;
  bool grow_v = false;
  ColumnPlan columns;
};

std::uint8_t third_toward(std::uint8_t from, std::uint8_t toward) {
  return static_cast<std::uint8_t>((from + 2 * toward) / 3);
}

// The horizontal pass with the pixels only counted: i runs over the samples, k counts the
// pixels emitted (growing) or consumed (shrinking), m is the next step.
ColumnPlan plan_columns(const Scaling& sc) {
  ColumnPlan plan;
  const std::int64_t w = sc.width;
  plan.grow = sc.grow_h;
  if (plan.grow)
    plan.inserted.assign(static_cast<std::size_t>(w), 0);
  else
    plan.merged.assign(static_cast<std::size_t>(w), 0);
  std::int64_t emitted = 0;
  auto emit = [&]() { return emitted < sc.target_width ? (++emitted, true) : false; };
  std::int64_t i = 0;
  std::int64_t k = 0;
  std::int64_t m = 1;
  std::int64_t next = step_position(m, sc.step_h);
  while (i < w) {
    if (emit()) plan.walked = static_cast<std::int32_t>(i + 1);
    ++i;
    ++k;
    if (next != k) continue;
    if (sc.grow_h) {
      while (next <= k) {
        if (emit()) ++plan.inserted[static_cast<std::size_t>(i - 1)];
        ++k;
        next = step_position(++m, sc.step_h);
      }
    } else {
      while (next == k) {
        if (i < w) plan.merged[static_cast<std::size_t>(i)] = 1;
        ++i;
        ++k;
        next = step_position(++m, sc.step_h);
      }
    }
  }
  plan.stored = emitted;
  return plan;
}

// One row of samples through the horizontal plan into `line`, one byte a pixel and 8
// spare bytes; the samples of a shrinking row are merged in place (g holds w + 1).
void scale_columns(const ColumnPlan& plan, std::uint8_t* g, std::int32_t w, std::uint8_t* line, std::uint8_t* thirds) {
  std::uint8_t* out = line;
  if (plan.grow) {
    // The pixel inserted after each sample: two thirds toward the next one, or after the
    // last toward the last one.
    for (std::int32_t i = 0; i + 1 < w; ++i) thirds[i] = third_toward(g[i], g[i + 1]);
    thirds[w - 1] = third_toward(g[w - 2], g[w - 1]);
    const std::uint32_t* inserted = plan.inserted.data();
    const std::int32_t walked = plan.walked;
    for (std::int32_t i = 0; i < walked; ++i) {
      *out++ = g[i];
      // Mostly no pixel or a few: one store of eight, into the line's spare bytes.
      const std::uint32_t n = inserted[i];
      if (n <= 8) {
        const std::uint64_t eight = thirds[i] * 0x0101010101010101u;
        std::memcpy(out, &eight, 8);
      } else {
        std::memset(out, thirds[i], n);
      }
      out += n;
    }
    return;
  }
  // A merge out of the last sample goes to g[w], which nothing reads.
  const std::uint8_t* merged = plan.merged.data();
  const std::int32_t walked = plan.walked;
  for (std::int32_t i = 0; i < walked; ++i) {
    const std::uint8_t v = g[i];
    const std::uint8_t merge = merged[i];
    *out = v;
    out += merge ^ 1;
    if (merge != 0) g[i + 1] = third_toward(v, g[i + 1]);
  }
}

// Packs `count` pixels of `bits` bits from `line` into `row` of `row_bytes` bytes, from the
// most significant bit on; the bits after the last pixel in its byte are 0 (the white bit
// for 1-bit rows), the bytes after it white_byte.
void pack_line(const std::uint8_t* line, std::int64_t count, int bits, std::uint8_t* row, std::size_t row_bytes,
               std::uint8_t white_byte, std::uint8_t white_bit) {
  std::size_t done = 0;
  if (bits == 8) {
    done = static_cast<std::size_t>(count);
    std::memcpy(row, line, done);
  } else if (bits == 1) {
    // Eight pixels of 0 or 1 into one byte, the first at the top: one multiplication.
    std::int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
      std::uint64_t eight;
      std::memcpy(&eight, line + i, 8);
      if constexpr (std::endian::native == std::endian::big) eight = __builtin_bswap64(eight);
      row[done++] = static_cast<std::uint8_t>((eight * 0x8040201008040201u) >> 56);
    }
    if (i < count) {
      unsigned byte = 0;
      for (int k = 0; i + k < count; ++k) byte |= static_cast<unsigned>(line[i + k]) << (7 - k);
      row[done++] = static_cast<std::uint8_t>(byte);
    }
  } else {
    std::uint64_t held = 0;
    int held_bits = 0;
    for (std::int64_t i = 0; i < count; ++i) {
      held = (held << bits) | line[i];
      held_bits += bits;
      if (held_bits >= 8) {
        held_bits -= 8;
        row[done++] = static_cast<std::uint8_t>(held >> held_bits);
      }
    }
    if (held_bits > 0) row[done++] = static_cast<std::uint8_t>(held << (8 - held_bits));
  }
  std::memset(row + done, white_byte, row_bytes - done);
  if (bits == 1 && count > 0) set_pad_bits(row[(count - 1) / 8], count, white_bit);
}

// The rows scaling works on, its own for the call.
struct ScaleBuffers {
  GreyRow grey_row{};                // the samples of the row being scaled
  RowBuffer skipped{};               // a skipped row, merged into the next
  std::vector<std::uint8_t> line;    // the pixels of the scaled row, and 8 spare bytes
  GreyRow thirds{};                  // growing: the pixel inserted after each sample
  RowBuffer out{};                   // the packed scaled row
  std::vector<std::uint8_t> block = std::vector<std::uint8_t>(kBlockBytes);  // rows on their way to the file
  std::size_t block_fill = 0;
};

// Reads the next row or record and takes its w samples into `samples`.
void read_row_samples(RunState& run, const Scaling& sc, std::uint8_t* samples) {
  read_raster_row(run);
  take_row_samples(run, samples, sc.width);
}

// Writes the scaled row, through the block that goes to the file when full.
void write_scaled_row(RunState& run, const Scaling& sc, ScaleBuffers& buf) {
  if (buf.block_fill + sc.out_row_bytes > buf.block.size()) {
    write_unchecked(run, run.output, buf.block.data(), buf.block_fill);
    buf.block_fill = 0;
  }
  std::memcpy(buf.block.data() + buf.block_fill, buf.out.data(), sc.out_row_bytes);
  buf.block_fill += sc.out_row_bytes;
}

// One row from the grey row into the output row, pixels inserted or merged by the
// horizontal step.
void scale_row(RunState& run, const Scaling& sc, ScaleBuffers& buf) {
  scale_columns(sc.columns, buf.grey_row.data(), sc.width, buf.line.data(), buf.thirds.data());
  pack_line(buf.line.data(), sc.columns.stored, sc.bits, buf.out.data(), sc.out_row_bytes, run.picture.white_byte,
            run.picture.white_bit);
}

void refuse_target(RunState& run, const Target& t, const Scaling& sc) {
  const PictureInfo& p = run.picture;
  if (t.width < 2 || t.height < 2) refuse(run, "kalmosa: Scaling target too small, at least 2 pixels and 2 rows needed");
  // A step of exactly 1 would insert pixels or repeat rows without end.
  if ((sc.grow_h && sc.width < 2) || (sc.grow_v && p.rows < 2))
    refuse(run, "kalmosa: A picture one pixel wide or one row high can not be enlarged");
  // The picture itself fitted: it is the size asked for that does not.
  if (sc.out_row_bytes > static_cast<std::size_t>(kRowBufferBytes))
    refuse_with_hint(run,
                     "kalmosa: hint: scaled to that size its rows would take " + std::to_string(sc.out_row_bytes) +
                         " bytes; give a smaller size on paper, a larger halftone cell (-u) or a lower resolution",
                     row_too_long_refusal());
  if (t.height > kMostScaledRows) refuse(run, "kalmosa: Scaled picture too high, at most 32767 rows possible");
}

// The temporary raster the scaled picture goes to: the one of the two not being read.
const char* scaled_file_name(const RunState& run) {
  return run.temps.made(kSecondRasterName) ? kWorkRasterName : kSecondRasterName;
}

}  // namespace

void scale_picture(RunState& run) {
  PictureInfo& p = run.picture;
  if (!p.grey) p.bits_per_sample = 1;
  if (p.rows < 1) refuse(run, "kalmosa: No rows in the picture, nothing to scale");
  // The skipped row keeps one byte per sample.
  if (p.width > kRowBufferBytes)
    refuse(run, "kalmosa: Only up to ", kRowBufferBytes, " pixels in one row can be scaled");

  // The pad bits after a black-and-white picture's own pixels are left out.
  const std::int32_t width = picture_pixels(p);
  const Target t = target_size(run, width);
  run.console.sayln("Scaling the picture from ", width, "x", p.rows, " to ", t.width, "x", t.height, " pixels");

  Scaling sc;
  sc.width = width;
  sc.target_width = t.width;
  sc.bits = p.bits_per_sample;
  sc.out_row_bytes = static_cast<std::size_t>((t.width * sc.bits + 7) / 8);
  sc.grow_h = t.width > width;
  sc.step_h = sc.grow_h ? static_cast<double>(t.width) / static_cast<double>(t.width - width + 1)
                        : static_cast<double>(width) / static_cast<double>(width - t.width + 1);
  sc.grow_v = t.height > p.rows;
  sc.step_v = sc.grow_v ? static_cast<double>(t.height) / static_cast<double>(t.height - p.rows + 1)
                        : static_cast<double>(p.rows) / static_cast<double>(p.rows - t.height + 1);
  refuse_target(run, t, sc);
  sc.columns = plan_columns(sc);

  const char* scaled_name = scaled_file_name(run);
  create_temp_output(run, scaled_name);
  ScaleBuffers buf;
  buf.line.resize(static_cast<std::size_t>(sc.columns.stored) + 8);

  p.row_bytes = (p.width * sc.bits + 7) / 8;
  start_raster_rows(run);
  std::int64_t rows_left = p.rows;
  std::int64_t n = 0;  // rows written or skipped
  std::int64_t big_m = 1;
  std::int64_t next = step_position(big_m, sc.step_v);
  bool pending = false;
  while (rows_left > 0) {
    read_row_samples(run, sc, buf.grey_row.data());
    if (pending) {
      // Two thirds of the skipped row above, one third of this one.
      for (std::int32_t i = 0; i < sc.width; ++i) buf.grey_row[i] = third_toward(buf.grey_row[i], buf.skipped[i]);
      pending = false;
    }
    scale_row(run, sc, buf);
    write_scaled_row(run, sc, buf);
    --rows_left;
    ++n;
    if (p.cut_records) next_record_length(run);
    if (next != n) continue;
    if (sc.grow_v) {
      // Rows are only duplicated, never interpolated.
      while (next <= n) {
        write_scaled_row(run, sc, buf);
        ++n;
        next = step_position(++big_m, sc.step_v);
      }
    } else {
      // Only the last of several skipped rows in a row is merged into the next written row.
      while (next == n) {
        if (rows_left > 0) {
          read_row_samples(run, sc, buf.skipped.data());
          pending = true;
          --rows_left;
          if (p.cut_records) next_record_length(run);
        }
        ++n;
        next = step_position(++big_m, sc.step_v);
      }
    }
  }

  if (buf.block_fill > 0) write_unchecked(run, run.output, buf.block.data(), buf.block_fill);
  make_temp_the_input(run, scaled_name);
  // The raster just read, when it was one of this run's own.
  run.temps.remove(scaled_name == kSecondRasterName ? kWorkRasterName : kSecondRasterName);
  p.data_offset = 0;
  p.cut_records = false;
  p.width = static_cast<std::int32_t>(t.width);
  p.pixels_before_pad = 0;
  p.unpadded_width = 0;
  p.row_bytes = static_cast<std::int32_t>(sc.out_row_bytes);
  p.line_length = p.row_bytes;
  p.rows = static_cast<std::int32_t>(file_size(run, run.input) / p.row_bytes);
  if (!run.paper.empty()) run.paper = run.paper.scaled(p.width, p.rows);
}

}  // namespace kalmosa
