// Scaling to a size on paper (-m, -n): the picture is resampled to the number of pixels
// that gives that size once every pixel has become its halftone cell. Columns and rows
// are grown by interpolated pixels and duplicated rows, or shrunk by merging pixels and
// skipping rows, following one stepping rule in each direction. The result is the other
// temporary work file.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "run/stops.hpp"
#include "processing/grey_analysis.hpp"
#include "processing/processing.hpp"
#include "run/cell_grid.hpp"
#include "run/raster_rows.hpp"
#include "run/raster_files.hpp"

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

Target target_size(const RunState& run) {
  const Settings& s = run.settings;
  const PictureInfo& p = run.picture;
  // The cells a grey picture is printed with. A black-and-white one is printed pixel for
  // pixel, but its plan still counts the gaps and repetitions of -s and -r.
  CellGrid grid = cell_grid(s);
  if (!p.grey) grid.cell_width = grid.cell_height = 1;
  Target t;
  if (s.paper_width_mm != 0)
    t.width = round_target((s.paper_width_mm * s.h_resolution / kMillimetresPerInch) / grid.across_per_sample());
  if (s.paper_height_mm != 0)
    t.height = round_target((s.paper_height_mm * s.v_resolution / kMillimetresPerInch) / grid.down_per_sample());
  // A missing size keeps the proportions of the picture.
  if (t.height == 0) t.height = round_target((static_cast<double>(p.rows) / p.width) * static_cast<double>(t.width));
  if (t.width == 0) t.width = round_target((static_cast<double>(p.width) / p.rows) * static_cast<double>(t.height));
  return t;
}

// Emits samples of `bits` bits into a row from its most significant bit on. A sample is
// assigned to a byte it starts at and ORed into a byte already begun; the bits that run
// over go to the next byte. Samples beyond `limit` are dropped.
class RowPacker {
 public:
  RowPacker(std::uint8_t* row, int bits, std::int64_t limit, const std::array<std::uint8_t, 256>& top_aligned)
      : row_(row), bits_(static_cast<unsigned>(bits)), limit_(limit), top_aligned_(top_aligned) {}

  void emit(std::uint8_t value) {
    if (stored_ == limit_) return;
    ++stored_;
    const unsigned top = top_aligned_[value];
    const std::size_t byte = position_ / 8;
    const unsigned shift = static_cast<unsigned>(position_ % 8);
    if (shift == 0) {
      row_[byte] = static_cast<std::uint8_t>(top);
    } else {
      row_[byte] = static_cast<std::uint8_t>(row_[byte] | (top >> shift));
      if (shift + bits_ > 8) row_[byte + 1] = static_cast<std::uint8_t>(top << (8 - shift));
    }
    position_ += bits_;
  }
  std::int64_t stored() const { return stored_; }

 private:
  std::uint8_t* row_;
  unsigned bits_;
  std::int64_t limit_;
  const std::array<std::uint8_t, 256>& top_aligned_;
  std::size_t position_ = 0;
  std::int64_t stored_ = 0;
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
  std::array<std::uint8_t, 256> top_aligned{};
};

// The rows scaling works on, its own for the call.
struct ScaleBuffers {
  GreyRow grey_row{};   // the samples of the row being scaled
  RowBuffer skipped{};  // a skipped row, merged into the next
  RowBuffer out{};      // the packed scaled row
};

std::uint8_t third_toward(std::uint8_t from, std::uint8_t toward) {
  return static_cast<std::uint8_t>((from + 2 * toward) / 3);
}

// Reads the next row or record and takes its w samples into `samples`.
void read_row_samples(RunState& run, const Scaling& sc, std::uint8_t* samples) {
  read_raster_row(run);
  for (std::int32_t i = 0; i < sc.width; ++i) samples[i] = read_sample(run);
}

// One row from the grey row into the output row, pixels inserted or merged by the
// horizontal step.
void scale_row(RunState& run, const Scaling& sc, ScaleBuffers& buf) {
  std::uint8_t* g = buf.grey_row.data();
  const std::uint32_t w = static_cast<std::uint32_t>(sc.width);
  std::fill_n(buf.out.begin(), sc.out_row_bytes, run.picture.white_byte);
  RowPacker out(buf.out.data(), sc.bits, sc.target_width, sc.top_aligned);

  std::uint32_t i = 0;
  std::int64_t k = 0;  // emitted pixels when growing, consumed ones when shrinking
  std::int64_t m = 1;
  std::int64_t next = step_position(m, sc.step_h);
  while (i < w) {
    out.emit(g[i]);
    ++i;
    ++k;
    if (next != k) continue;
    if (sc.grow_h) {
      // Two thirds toward the next pixel, or toward the last one at the end of the row.
      while (next <= k) {
        out.emit(i < w ? third_toward(g[i - 1], g[i]) : third_toward(g[w - 2], g[w - 1]));
        ++k;
        next = step_position(++m, sc.step_h);
      }
    } else {
      // Pixel i is not emitted but merged, one third, into the next.
      while (next == k) {
        if (i + 1 < w) g[i + 1] = third_toward(g[i], g[i + 1]);
        ++i;
        ++k;
        next = step_position(++m, sc.step_h);
      }
    }
  }
  if (sc.bits == 1 && out.stored() > 0)
    set_pad_bits(buf.out[static_cast<std::size_t>((out.stored() - 1) / 8)], out.stored(),
                 run.picture.white_bit);
}

void refuse_target(RunState& run, const Target& t, const Scaling& sc) {
  const PictureInfo& p = run.picture;
  if (t.width < 2 || t.height < 2) refuse(run, "kalmosa: Scaling target too small, at least 2 pixels and 2 rows needed");
  // A step of exactly 1 would insert pixels or repeat rows without end.
  if ((sc.grow_h && p.width < 2) || (sc.grow_v && p.rows < 2))
    refuse(run, "kalmosa: A picture one pixel wide or one row high can not be enlarged");
  if (sc.out_row_bytes > static_cast<std::size_t>(kRowBufferBytes))
    refuse_too_wide(run);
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

  const Target t = target_size(run);
  run.console.sayln("Scaling the picture from ", p.width, "x", p.rows, " to ", t.width, "x", t.height, " pixels");

  Scaling sc;
  sc.width = p.width;
  sc.target_width = t.width;
  sc.bits = p.bits_per_sample;
  sc.out_row_bytes = static_cast<std::size_t>((t.width * sc.bits + 7) / 8);
  sc.grow_h = t.width > p.width;
  sc.step_h = sc.grow_h ? static_cast<double>(t.width) / static_cast<double>(t.width - p.width + 1)
                        : static_cast<double>(p.width) / static_cast<double>(p.width - t.width + 1);
  sc.grow_v = t.height > p.rows;
  sc.step_v = sc.grow_v ? static_cast<double>(t.height) / static_cast<double>(t.height - p.rows + 1)
                        : static_cast<double>(p.rows) / static_cast<double>(p.rows - t.height + 1);
  refuse_target(run, t, sc);
  for (unsigned v = 0; v < 256; ++v) sc.top_aligned[v] = static_cast<std::uint8_t>(v << (8 - sc.bits));

  const char* scaled_name = scaled_file_name(run);
  create_temp_output(run, scaled_name);
  ScaleBuffers buf;

  p.row_bytes = (p.width * sc.bits + 7) / 8;
  start_raster_rows(run);
  std::int64_t rows_left = p.rows;
  std::int64_t n = 0;  // rows written or skipped
  std::int64_t big_m = 1;
  std::int64_t next = step_position(big_m, sc.step_v);
  bool pending = false;
  while (rows_left > 0) {
    buf.grey_row.fill(p.white_byte);
    read_row_samples(run, sc, buf.grey_row.data());
    if (pending) {
      // Two thirds of the skipped row above, one third of this one.
      for (std::int32_t i = 0; i < sc.width; ++i) buf.grey_row[i] = third_toward(buf.grey_row[i], buf.skipped[i]);
      pending = false;
    }
    scale_row(run, sc, buf);
    write_unchecked(run, run.output, buf.out.data(), sc.out_row_bytes);
    --rows_left;
    ++n;
    if (p.cut_records) next_record_length(run);
    if (next != n) continue;
    if (sc.grow_v) {
      // Rows are only duplicated, never interpolated.
      while (next <= n) {
        write_unchecked(run, run.output, buf.out.data(), sc.out_row_bytes);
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

  make_temp_the_input(run, scaled_name);
  // The raster just read, when it was one of this run's own.
  run.temps.remove(scaled_name == kSecondRasterName ? kWorkRasterName : kSecondRasterName);
  p.data_offset = 0;
  p.cut_records = false;
  p.width = static_cast<std::int32_t>(t.width);
  p.pixels_before_pad = 0;
  p.row_bytes = static_cast<std::int32_t>(sc.out_row_bytes);
  p.line_length = p.row_bytes;
  p.rows = static_cast<std::int32_t>(file_size(run, run.input) / p.row_bytes);
  if (!run.paper.empty()) run.paper = run.paper.scaled(p.width, p.rows);
}

}  // namespace kalmosa
