// Scaling to a size on paper: the target size, the horizontal and vertical stepping on
// grey and bilevel rows (and the rows against the rule applied sample by sample), the file
// written and its hand-over, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "processing/processing.hpp"
#include "readers/tiff_cut_test_support.hpp"
#include "support/picture_fixtures.hpp"

namespace kalmosa::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// At 25.4 dots per inch with 1 x 1 cells, -m and -n give the target in pixels.
const std::vector<std::string> kExactTarget = {"-h25.4", "-v25.4", "-u1", "-c1"};

std::vector<std::string> exact(int width, int height, std::vector<std::string> more) {
  std::vector<std::string> p = kExactTarget;
  p.push_back("-m" + std::to_string(width));
  p.push_back("-n" + std::to_string(height));
  p.insert(p.end(), more.begin(), more.end());
  return p;
}

Bytes repeated(const Bytes& row, int times) {
  Bytes all;
  for (int t = 0; t < times; ++t)
    for (std::uint8_t b : row) all.push_back(b);
  return all;
}

// Scales the prepared picture and returns the rows written.
Bytes scale(Fixture& f, std::vector<std::string> parameters) {
  prepare_conversion(f.run, parameters);
  scale_picture(f.run);
  return read_file(f.run.temp_name);
}

TEST(Scale, WorkedExampleMergesTheStepPixels) {
  ScratchDir dir;
  // Pixel j (from 1) is 3j, so a pixel that took in a third of its left neighbour shows as 3j - 1.
  Bytes row(640, 0);
  for (int j = 1; j <= 70; ++j) row[j - 1] = static_cast<std::uint8_t>(3 * j);
  write_file("pic", repeated(row, 400));

  Fixture f;
  Bytes out = scale(f, {"-gy", "-l640", "-m100", "pic"});
  EXPECT_NE(f.console.captured().find("Scaling the picture from 640x400 to 591x369 pixels\n"), std::string::npos)
      << f.console.captured();
  EXPECT_EQ(f.run.picture.width, 591);
  EXPECT_EQ(f.run.picture.rows, 369);
  ASSERT_EQ(out.size(), 591u * 369u);

  const std::vector<int> merged = {14, 27, 39, 52, 65};
  auto is_merged = [&](int j) { return std::find(merged.begin(), merged.end(), j) != merged.end(); };
  Bytes expected;
  for (int j = 1; j <= 70; ++j)
    if (!is_merged(j)) expected.push_back(static_cast<std::uint8_t>(is_merged(j - 1) ? 3 * j - 1 : 3 * j));
  for (int r : {0, 368})
    EXPECT_EQ(Bytes(out.begin() + r * 591, out.begin() + r * 591 + 65), expected) << "row " << r;
}

TEST(Scale, PixelsOfARow) {
  struct Case {
    int target;
    Bytes expected;
  };
  const Case cases[] = {
      // One pixel inserted after the sixth, two thirds toward the seventh; the one after
      // the tenth falls beyond the target.
      {11, {10, 20, 30, 40, 50, 60, 66, 70, 80, 90, 100}},
      {10, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      // Merges in a row: pixel 3 into 4, that one into 5, 6 into 7, 8 into 9 into 10.
      {5, {10, 20, 45, 66, 95}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    ScratchDir dir;
    write_file("pic", repeated({10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 2));
    Fixture f;
    Bytes out = scale(f, exact(c.target, 2, {"-gy", "-l10", "pic"}));
    EXPECT_EQ(out, repeated(c.expected, 2));
    EXPECT_EQ(f.run.picture.width, c.target);
    EXPECT_EQ(f.run.picture.rows, 2);
  }
}

TEST(Scale, RowsOfAPicture) {
  struct Case {
    int rows;
    int target;
    Bytes first_rows;  // the value of each row
    int rows_written;
  };
  const Case cases[] = {
      // Rows 6 and 10 are written twice: 12 rows for a target of 11.
      {10, 11, {3, 6, 9, 12, 15, 18, 18, 21, 24, 27, 30, 30}, 12},
      // Rows 3, 5, 7 are skipped, each merged, two thirds, into the row written after it.
      {100, 50, {3, 6, 10, 16, 22}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    ScratchDir dir;
    Bytes picture;
    for (int r = 1; r <= c.rows; ++r) picture.insert(picture.end(), 2, static_cast<std::uint8_t>(3 * r));
    write_file("pic", picture);
    Fixture f;
    Bytes out = scale(f, exact(2, c.target, {"-gy", "-l2", "pic"}));
    ASSERT_EQ(out.size(), 2u * c.rows_written);
    EXPECT_EQ(f.run.picture.rows, c.rows_written);
    for (std::size_t r = 0; r < c.first_rows.size(); ++r) {
      EXPECT_EQ(out[2 * r], c.first_rows[r]) << "row " << r + 1;
      EXPECT_EQ(out[2 * r + 1], c.first_rows[r]) << "row " << r + 1;
    }
  }
}

// Bilevel rows: an inserted or merged pixel is 1 only where both pixels are 1, and the
// bits after the last pixel are the white bit.
TEST(Scale, BilevelPixels) {
  const Bytes picture = {0xAD, 0x0B, 0xF7};  // 10101101, 00001011, 11110111
  struct Case {
    int target;
    bool invert;
    Bytes expected;
  };
  const Case cases[] = {
      // 8 -> 9: a pixel after the fifth, from the fifth and sixth.
      {9, false, {0xAE, 0xFF, 0x09, 0xFF, 0xF3, 0xFF}},
      {9, true, {0xAE, 0x80, 0x09, 0x80, 0xF3, 0x80}},
      // 8 -> 7: the fifth pixel merged into the sixth.
      {7, false, {0xAB, 0x07, 0xF7}},
      {7, true, {0xAA, 0x06, 0xF6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.target << (c.invert ? " inverted" : ""));
    ScratchDir dir;
    write_file("pic", picture);
    Fixture f;
    Bytes out = scale(f, exact(c.target, 3, {"-l1", c.invert ? "-iy" : "-in", "pic"}));
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(f.run.picture.bits_per_sample, 1);
    EXPECT_EQ(f.run.picture.row_bytes, (c.target + 7) / 8);
  }
}

// The scaling rule sample by sample, as it is stated: the samples read one by one, the
// steps Round(m × s) tested after every pixel, every pixel emitted at its bit position.
Bytes scale_by_the_rule(const Bytes& picture, const PictureInfo& p, int bits, std::int64_t tw, std::int64_t th) {
  const std::int64_t w = p.width;
  const std::int64_t row_bytes = (w * bits + 7) / 8;
  auto sample = [&](std::int64_t row, std::int64_t i) {
    unsigned v = 0;
    for (int b = 0; b < bits; ++b) {
      const std::int64_t bit = i * bits + b;
      const std::size_t at = static_cast<std::size_t>(row * row_bytes + bit / 8);
      const unsigned byte = bit / 8 < row_bytes && at < picture.size() ? picture[at] : 0;
      v = (v << 1) | ((byte >> (7 - bit % 8)) & 1);
    }
    return static_cast<std::uint8_t>(v);
  };
  auto third = [](int from, int toward) { return static_cast<std::uint8_t>((from + 2 * toward) / 3); };
  auto round = [](std::int64_t m, double s) { return std::llround(static_cast<double>(m) * s); };
  const bool grow_h = tw > w, grow_v = th > p.rows;
  const double sh = grow_h ? static_cast<double>(tw) / static_cast<double>(tw - w + 1)
                           : static_cast<double>(w) / static_cast<double>(w - tw + 1);
  const double sv = grow_v ? static_cast<double>(th) / static_cast<double>(th - p.rows + 1)
                           : static_cast<double>(p.rows) / static_cast<double>(p.rows - th + 1);
  const std::size_t out_bytes = static_cast<std::size_t>((tw * bits + 7) / 8);
  Bytes file, out;
  std::vector<std::uint8_t> g(static_cast<std::size_t>(w) + 1), skipped(static_cast<std::size_t>(w));
  auto emit_row = [&]() {
    out.assign(out_bytes, p.white_byte);
    std::int64_t position = 0, stored = 0;
    auto emit = [&](std::uint8_t v) {
      if (stored == tw) return;
      ++stored;
      const unsigned top = (v << (8 - bits)) & 0xFF;
      const std::size_t byte = static_cast<std::size_t>(position / 8);
      const unsigned shift = static_cast<unsigned>(position % 8);
      if (shift == 0) {
        out[byte] = static_cast<std::uint8_t>(top);
      } else {
        out[byte] = static_cast<std::uint8_t>(out[byte] | (top >> shift));
        if (shift + bits > 8) out[byte + 1] = static_cast<std::uint8_t>(top << (8 - shift));
      }
      position += bits;
    };
    std::int64_t i = 0, k = 0, m = 1;
    while (i < w) {
      emit(g[i]);
      ++i;
      ++k;
      if (round(m, sh) != k) continue;
      if (grow_h) {
        while (round(m, sh) <= k) {
          emit(i < w ? third(g[i - 1], g[i]) : third(g[w - 2], g[w - 1]));
          ++k;
          ++m;
        }
      } else {
        while (round(m, sh) == k) {
          if (i + 1 < w) g[i + 1] = third(g[i], g[i + 1]);
          ++i;
          ++k;
          ++m;
        }
      }
    }
    if (bits == 1 && stored % 8 != 0) {
      const unsigned pad = (1u << (8 - stored % 8)) - 1;
      std::uint8_t& last = out[static_cast<std::size_t>((stored - 1) / 8)];
      last = static_cast<std::uint8_t>(p.white_bit != 0 ? last | pad : last & ~pad);
    }
    file.insert(file.end(), out.begin(), out.end());
  };
  std::int64_t rows_left = p.rows, n = 0, big_m = 1, row = 0;
  bool pending = false;
  while (rows_left > 0) {
    for (std::int64_t i = 0; i < w; ++i) g[i] = sample(row, i);
    ++row;
    if (pending) {
      for (std::int64_t i = 0; i < w; ++i) g[i] = third(g[i], skipped[i]);
      pending = false;
    }
    emit_row();
    --rows_left;
    ++n;
    if (round(big_m, sv) != n) continue;
    if (grow_v) {
      while (round(big_m, sv) <= n) {
        file.insert(file.end(), out.begin(), out.end());
        ++n;
        ++big_m;
      }
    } else {
      while (round(big_m, sv) == n) {
        if (rows_left > 0) {
          for (std::int64_t i = 0; i < w; ++i) skipped[i] = sample(row, i);
          ++row;
          pending = true;
          --rows_left;
        }
        ++big_m;
        ++n;
      }
    }
  }
  return file;
}

// Random pictures of every sample size, bilevel (also inverted) and grey, grown and
// shrunk across and down in every combination, against the rule sample by sample.
TEST(Scale, RowsFollowTheRuleSampleBySample) {
  std::mt19937 rng(34);
  auto pick = [&rng](int low, int high) {
    return low + static_cast<int>(rng() % static_cast<unsigned>(high - low + 1));
  };
  int cases = 0;
  for (int bits = 0; bits <= 8; ++bits) {  // 0: bilevel
    for (int round = 0; round < 16; ++round) {
      // Now and then rows of several hundred samples, at ten pixels a millimetre.
      const bool wide = round % 5 == 4;
      const int line = wide ? pick(40, 200) : pick(1, std::max(1, 60 * std::max(bits, 1) / 8));
      const int rows = pick(2, 70);
      const int width = bits == 0 ? 8 * line : 8 * line / bits;
      if (width < 2) continue;
      const int per_mm = wide ? 10 : 1;
      // Each axis grown or shrunk, now and then by much, now and then by one pixel.
      auto target = [&](int size, int most) {
        int t = 0;
        switch (round % 4) {
          case 0: t = pick(2, std::max(2, size - 1)); break;
          case 1: t = pick(size + 1, 3 * size + 2); break;
          case 2: t = size + pick(-1, 1); break;
          default: t = pick(2, 2 * size + 2); break;
        }
        return std::clamp((t + per_mm / 2) / per_mm, 1, most);
      };
      const int width_mm = target(width, 200);
      const int height_mm = round % 2 == 0 ? target(rows, 280) : pick(1, std::min(280, 3 * rows / per_mm + 1));
      ScratchDir dir;
      Bytes picture(static_cast<std::size_t>(line) * rows);
      for (auto& b : picture) b = static_cast<std::uint8_t>(rng());
      // Runs of equal samples now and then, as pictures have.
      if (round % 3 == 0)
        for (std::size_t i = 1; i < picture.size(); ++i)
          if (rng() % 4 != 0) picture[i] = picture[i - 1];
      write_file("pic", picture);
      const std::string resolution = wide ? "254" : "25.4";
      std::vector<std::string> options = {"-h" + resolution, "-v" + resolution, "-u1", "-c1",
                                          "-m" + std::to_string(width_mm), "-n" + std::to_string(height_mm),
                                          "-l" + std::to_string(line)};
      if (bits == 0) {
        options.push_back(round % 2 == 0 ? "-iy" : "-in");
      } else {
        options.push_back("-gy");
        options.push_back("-x" + std::to_string(bits));
      }
      options.push_back("pic");
      Fixture f;
      prepare_conversion(f.run, options);
      const PictureInfo before = f.run.picture;
      scale_picture(f.run);
      const std::string said = f.console.captured();
      int tw = 0, th = 0;
      ASSERT_EQ(std::sscanf(said.c_str() + said.find(" to "), " to %dx%d", &tw, &th), 2) << said;
      const Bytes expected = scale_by_the_rule(picture, before, std::max(bits, 1), tw, th);
      ASSERT_EQ(read_file(f.run.temp_name), expected)
          << "bits " << bits << ", " << before.width << " x " << before.rows << " to " << tw << " x " << th;
      EXPECT_EQ(f.run.picture.rows * f.run.picture.row_bytes, static_cast<std::int64_t>(expected.size()));
      ++cases;
    }
  }
  EXPECT_GT(cases, 120);
}

// The size on paper is planned for the cells the picture will be printed with: u x c for a
// grey picture, a printer pixel each for a bilevel one. The settings are left as given.
TEST(Scale, PlansForThePrintedCellAndLeavesTheSettings) {
  struct Case {
    std::vector<std::string> options;
    int width, rows;
  };
  const Case cases[] = {
      {{"-gn", "-l1"}, 9, 8},  // 8 x 24 bilevel pixels
      {{"-gy", "-l8"}, 3, 2},  // 8 x 3 grey samples
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0]);
    ScratchDir dir;
    write_file("pic", Bytes(24, 0x5A));
    Fixture f;
    std::vector<std::string> parameters = {"-h25.4", "-v25.4", "-u3", "-c4", "-m9", "-n8"};
    parameters.insert(parameters.end(), c.options.begin(), c.options.end());
    parameters.push_back("pic");
    scale(f, parameters);
    EXPECT_EQ(f.run.picture.width, c.width);
    EXPECT_EQ(f.run.picture.rows, c.rows);
    EXPECT_EQ(f.run.settings.grey_rect_width, 3);
    EXPECT_EQ(f.run.settings.grey_rect_height, 4);
  }
}

// The width on paper is planned for the cells as they are printed: a cell side above 7 is
// printed as 7, and TeX sets the picture as wide as -m says.
TEST(Scale, WidthOnPaperOfCellsAboveSeven) {
  if (!have_program("tex")) GTEST_SKIP() << "TeX is not installed";
  ScratchDir dir;
  ASSERT_TRUE(encode("pgmramp -lr 1200 40 > pict.pgm"));
  const RunResult run = run_in_process({"-u9", "-m100", "pict.pgm"}, {{"TMPDIR", dir.path()}});
  ASSERT_EQ(run.exit_status, 0) << run.output;
  const RunResult tex =
      run_command({"tex", "-interaction=nonstopmode", "\\input pict \\message{[[\\the\\wd\\pictbox]]}\\bye"});
  const std::size_t at = tex.output.find("[[");
  ASSERT_NE(at, std::string::npos) << tex.output;
  double points = 0;
  ASSERT_EQ(std::sscanf(tex.output.c_str() + at, "[[%lfpt]]", &points), 1) << tex.output;
  // Less the odd last sample that halftoning drops: 7 pixels, 0.6 mm at 300 dpi.
  EXPECT_NEAR(points / 72.27 * 25.4, 100.0, 1.0) << tex.output;
}

// A black-and-white picture whose width is no multiple of 8 is scaled at its own width: the
// pad bits of its rows are no part of it. TeX sets it, and its frame, as wide as asked.
TEST(Scale, BlackAndWhitePicturesAtTheirOwnWidth) {
  if (!have_program("tex")) GTEST_SKIP() << "TeX is not installed";
  struct Case {
    const char* encoder;
    std::vector<std::string> options;
    double width_mm;  // of the box and of the frame
  };
  const Case cases[] = {
      {"pbmmake -black 641 401 > pict.pbm", {"-m100", "pict.pbm"}, 100.0},
      {"pbmmake -black 641 401 | pnmtopng > pict.png", {"-m100", "pict.png"}, 100.0},
      {"pbmmake -black 3 30 > pict.pbm", {"-m1", "pict.pbm"}, 12 / 300.0 * 25.4},  // 12 pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.encoder) + " " + c.options.front());
    ScratchDir dir;
    ASSERT_TRUE(encode(c.encoder));
    const RunResult run = run_in_process(c.options, {{"TMPDIR", dir.path()}});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const RunResult tex = run_command(
        {"tex", "-interaction=nonstopmode",
         "\\input pict \\setbox0=\\hbox{\\csname kalmosa framed pict\\endcsname}"
         "\\message{[[\\the\\wd\\pictbox,\\the\\wd0]]}\\bye"});
    const std::size_t at = tex.output.find("[[");
    ASSERT_NE(at, std::string::npos) << tex.output;
    double box = 0, frame = 0;
    ASSERT_EQ(std::sscanf(tex.output.c_str() + at, "[[%lfpt,%lfpt]]", &box, &frame), 2) << tex.output;
    // Within a pixel at 300 dpi.
    EXPECT_NEAR(box / 72.27 * 25.4, c.width_mm, 0.085) << tex.output;
    EXPECT_NEAR(frame / 72.27 * 25.4, c.width_mm, 0.085) << tex.output;
  }
  // A picture one pixel wide cannot be widened, and is refused as that, not widened by its
  // pad bits.
  ScratchDir dir;
  ASSERT_TRUE(encode("pbmmake -black 1 300 > pict.pbm"));
  const RunResult one = run_in_process({"-m10", "-n10", "pict.pbm"}, {{"TMPDIR", dir.path()}});
  EXPECT_EQ(one.exit_status, 1);
  EXPECT_NE(one.output.find("Scaling the picture from 1x300 to 118x118 pixels\n"
                            "kalmosa: A picture one pixel wide or one row high can not be enlarged\n"),
            std::string::npos)
      << one.output;
}

// A target of the picture's own size copies every sample, whatever the packing and
// whether rows are packed or run-length records.
TEST(Scale, SameSizeCopiesTheRaster) {
  ScratchDir dir;
  Bytes mixed;
  for (int i = 0; i < 60; ++i) mixed.push_back(static_cast<std::uint8_t>(i * 37 + 11));
  write_file("pic", mixed);
  const Bytes pattern = read_pnm(source_path("tests/fixtures/tiff/pattern.pgm")).samples;
  struct Case {
    std::vector<std::string> parameters;
    Bytes expected;
  };
  const Case cases[] = {
      {exact(8, 20, {"-gy", "-x3", "-l3", "pic"}), mixed},  // samples across byte boundaries
      {exact(10, 12, {"-gy", "-x4", "-l5", "pic"}), mixed},
      {exact(33, 21, {"-en", source_path("fuzz/corpus/cut/pattern.cut")}), pattern},
      {exact(33, 21, {source_path("fuzz/corpus/tiff/pillow_grey8_le.tif")}), pattern},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters.back());
    Fixture f;
    EXPECT_EQ(scale(f, c.parameters), c.expected);
    EXPECT_EQ(f.run.input.path(), f.run.temps.path_of(kSecondRasterName));
    EXPECT_EQ(f.run.picture.data_offset, 0);
    EXPECT_FALSE(f.run.picture.cut_records);
  }
}

// The output is the other temporary raster; the one read goes, a picture file never does.
TEST(Scale, WritesTheOtherTemporaryRaster) {
  struct Case {
    const char* read;  // the run's raster scaled, or nullptr for the picture itself
    const char* output;
  };
  const Case cases[] = {
      {nullptr, kSecondRasterName}, {kWorkRasterName, kSecondRasterName}, {kSecondRasterName, kWorkRasterName}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read != nullptr ? c.read : "the picture");
    ScratchDir dir;
    write_file("pic", Bytes(16, 0x5A));
    Fixture f;
    prepare_conversion(f.run, exact(8, 2, {"-gy", "-l4", "pic"}));
    if (c.read != nullptr) {
      ASSERT_EQ(f.run.temps.create(f.run.output, c.read), 0);
      ASSERT_EQ(f.run.output.write(Bytes(16, 0x5A).data(), 16), 0);
      f.run.output.close();
      ASSERT_EQ(f.run.input.open_read(f.run.temps.path_of(c.read)), 0);
    }
    scale_picture(f.run);
    EXPECT_EQ(f.run.temp_name, f.run.temps.path_of(c.output));
    EXPECT_EQ(f.run.input.path(), f.run.temp_name);
    EXPECT_EQ(read_file(f.run.temp_name), Bytes(16, 0x5A));
    EXPECT_EQ(read_file("pic"), Bytes(16, 0x5A));
    if (c.read != nullptr) {
      EXPECT_FALSE(f.run.temps.made(c.read));
    }
    EXPECT_TRUE(f.run.temps.made(c.output));
    EXPECT_EQ(f.run.picture.width, 8);
    EXPECT_EQ(f.run.picture.row_bytes, 8);
    EXPECT_EQ(f.run.picture.rows, 2);
  }
}

// Each refusal ends the run before a file is written; the picture stays as it was.
TEST(Scale, Refusals) {
  struct Case {
    std::vector<std::string> parameters;
    std::size_t picture_bytes;
    const char* message;
  };
  const char* kOneRow = "kalmosa: A picture one pixel wide or one row high can not be enlarged";
  const Case cases[] = {
      {{"-gy", "-l4", "-m1", "-h50"}, 40, "kalmosa: Scaling target too small, at least 2 pixels and 2 rows needed"},
      {{"-gy", "-l4", "-m1", "-u7", "-h100"}, 40,
       "kalmosa: Scaling target too small, at least 2 pixels and 2 rows needed"},
      {{"-gy", "-l1", "-m10"}, 40, kOneRow},
      {exact(4, 10, {"-gy", "-l4"}), 4, kOneRow},
      {{"-gy", "-l100", "-m200", "-h2000"}, 200,
       "File not processable, width > 3000 bytes\nkalmosa: hint: scaled to that size its rows would take 7874 "
       "bytes; give a smaller size on paper, a larger halftone cell (-u) or a lower resolution"},
      {{"-l1", "-m10"}, 40000, "kalmosa: Scaled picture too high, at most 32767 rows possible"},
      {{"-l4", "-m10"}, 0, "kalmosa: No rows in the picture, nothing to scale"},
      {{"-l400", "-m10"}, 400, "kalmosa: Only up to 3000 pixels in one row can be scaled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchDir dir;
    const Bytes picture(c.picture_bytes, 0x3C);
    write_file("pic", picture);
    std::vector<std::string> parameters = c.parameters;
    parameters.push_back("pic");
    RunResult result = run_in_process(parameters, {{"TMPDIR", dir.path()}});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find(std::string(c.message) + "\n"), std::string::npos) << result.output;
    EXPECT_TRUE(leftover_temporaries(dir.path()).empty());
    EXPECT_EQ(read_file("pic"), picture);
  }
}

// The temporary rasters are the run's own, so a picture may bear their names.
TEST(Scale, PictureNamedLikeATemporaryRasterIsKept) {
  ScratchDir dir;
  Bytes picture(40, 0x3C);
  picture[7] = 0xF0;
  write_file("giftemp.tmp", picture);
  RunResult result = run_in_process({"-gy", "-l4", "-m10", "giftemp.tmp"});
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(read_file("giftemp.tmp"), picture);
}

}  // namespace
}  // namespace kalmosa::testing
