// Halftoning with the carried error (-ky) through the conversion: -kn changes nothing, the
// white dot only where the sample is white, repetitions as cells of their own, the darkest
// levels left out with -b, no smoothing, scaling before halftoning; and the method alone:
// the preview's levels are the ones drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <memory>

#include "processing/grey_analysis.hpp"
#include "processing/halftone_cell.hpp"
#include "processing/halftone_fixture.hpp"
#include "processing/halftone_method.hpp"

namespace kalmosa {
namespace {

using testing::ascii_rows;
using testing::halftone_picture_file;
using testing::ScratchDir;

struct Picture {
  int width, rows;
  std::vector<std::uint8_t> bytes;
};

// A smooth diagonal ramp with a little texture, every value from black to white.
Picture ramp(int width, int rows) {
  Picture p{width, rows, {}};
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < width; ++x)
      p.bytes.push_back(static_cast<std::uint8_t>((255 * (x + y)) / (width + rows - 2) ^ ((x * 5 + y * 3) % 4)));
  return p;
}

struct Halftone {
  std::string console;
  PictureInfo picture;
  std::vector<std::string> rows;  // '#' a dot
};

Halftone halftone(const Picture& p, std::vector<std::string> options) {
  ScratchDir dir;
  testing::write_file("pic.raw", p.bytes);
  options.insert(options.begin(), {"-gy", "-fpic", "-l" + std::to_string(p.width)});
  options.push_back("pic.raw");
  testing::Halftoned h = halftone_picture_file(options);
  EXPECT_FALSE(h.ended) << h.console;
  return {h.console, h.picture, ascii_rows(h.temp_file, h.picture.row_bytes, h.picture.width)};
}

long dots(const std::vector<std::string>& rows, std::size_t top = 0, std::size_t bottom = ~std::size_t{0}) {
  long n = 0;
  for (std::size_t y = top; y < std::min(bottom, rows.size()); ++y) n += std::count(rows[y].begin(), rows[y].end(), '#');
  return n;
}

TEST(CarriedErrorCells, OffIsTheDefaultByteForByte) {
  const Picture p = ramp(90, 40);
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {}, {"-sy", "-ry"}, {"-u3", "-c5", "-b7"}, {"-dn", "-wn", "-iy"}, {"-x4", "-u3"}}) {
    std::vector<std::string> off = options;
    off.push_back("-kn");
    const Halftone clustered = halftone(p, options);
    EXPECT_EQ(halftone(p, off).rows, clustered.rows);
    std::vector<std::string> on = options;
    on.push_back("-ky");
    const Halftone carried = halftone(p, on);
    EXPECT_EQ(carried.picture.width, clustered.picture.width);
    EXPECT_EQ(carried.picture.rows, clustered.picture.rows);
    EXPECT_NE(carried.rows, clustered.rows);
  }
}

TEST(CarriedErrorCells, RepetitionsAreCellsOfTheirOwn) {
  // -ry prints every sample as 2 × 2 cells; each takes its own dots, as if the picture had
  // every sample twice in both directions.
  const Picture p = ramp(40, 24);
  Picture doubled{2 * p.width, 2 * p.rows, {}};
  for (int y = 0; y < doubled.rows; ++y)
    for (int x = 0; x < doubled.width; ++x)
      doubled.bytes.push_back(p.bytes[static_cast<std::size_t>(y / 2 * p.width + x / 2)]);
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-ky"}, {"-ky", "-sy"}, {"-ky", "-u3", "-c2"}, {"-ky", "-u2", "-c3"}}) {
    std::vector<std::string> repeated = options;
    repeated.push_back("-ry");
    EXPECT_EQ(halftone(p, repeated).rows, halftone(doubled, options).rows) << options.back();
  }
}

TEST(CarriedErrorCells, WhiteDotOnlyWhereTheSampleIsWhite) {
  // Top half white (level 0), bottom half a light grey of level 1 (W = 56: a dot in one
  // cell of seven). The clustered cells print it as one dot per 2 × 2 block, in table 2;
  // -ky spreads its dots, and a table-2 cell left without a dot there stays bare.
  Picture p{40, 40, {}};
  for (int y = 0; y < p.rows; ++y)
    for (int x = 0; x < p.width; ++x) p.bytes.push_back(y < 20 ? 255 : x == 0 && y == 39 ? 0 : 246);
  const Halftone clustered = halftone(p, {});
  const Halftone carried = halftone(p, {"-ky"});
  const Halftone plain = halftone(p, {"-ky", "-wn"});
  // The white half is as without -k: one white dot per block, never counted as error.
  for (std::size_t y = 0; y < 40; ++y) EXPECT_EQ(carried.rows[y], clustered.rows[y]) << y;
  EXPECT_EQ(dots(carried.rows, 0, 40), 40 * 20 / 4);
  EXPECT_EQ(dots(plain.rows, 0, 40), 0);
  // Below it the light grey gets the dots it asks for, with or without -w.
  const long asked = 40 * 18 * 56 / 400;  // cells of picture rows 21..38
  EXPECT_NEAR(dots(carried.rows, 42, 78), asked, asked / 10);
  EXPECT_EQ(dots(clustered.rows, 42, 78), 40 * 18 / 4);
  EXPECT_EQ(dots(carried.rows, 42, 78), dots(plain.rows, 42, 78));
}

// The preview reads the levels the method leaves in the row; the dots drawn, the white dot
// and the next vertical repetition must not see them.
TEST(CarriedErrorCells, ThePreviewChangesNoDot) {
  const Picture p = ramp(60, 24);
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-ky"}, {"-ky", "-ry"}, {"-ky", "-wn"}, {"-ky", "-u3", "-c2"}}) {
    SCOPED_TRACE(options.back());
    std::vector<std::string> shown = options;
    shown.push_back("-ay");
    EXPECT_EQ(halftone(p, options).rows, halftone(p, shown).rows);
  }
}

TEST(CarriedErrorCells, DarkestLevelsLeftOutStayOut) {
  // Black below a white top row: with -b3 the cells of every table stop at the dots of
  // level 13, so every dot lies within the black of the clustered cells.
  Picture p{40, 30, {}};
  for (int y = 0; y < p.rows; ++y)
    for (int x = 0; x < p.width; ++x) p.bytes.push_back(y == 0 ? 255 : 0);
  for (const char* reduce : {"-b3", "-b9", "-b15"}) {
    const Halftone clustered = halftone(p, {reduce});
    const Halftone carried = halftone(p, {reduce, "-ky"});
    ASSERT_EQ(carried.rows.size(), clustered.rows.size());
    int beyond = 0;
    for (std::size_t y = 0; y < clustered.rows.size(); ++y)
      for (std::size_t x = 0; x < clustered.rows[y].size(); ++x) beyond += carried.rows[y][x] == '#' && clustered.rows[y][x] != '#';
    EXPECT_EQ(beyond, 0) << reduce;
    // And the black keeps nearly all its ink (the level it asks for is N, all that may be
    // drawn; some error leaves at the edges).
    EXPECT_NEAR(dots(carried.rows, 2), dots(clustered.rows, 2), dots(clustered.rows, 2) / 25) << reduce;
  }
}

TEST(CarriedErrorCells, SmoothingIsNotApplied) {
  const Picture p = ramp(60, 30);
  const Halftone carried = halftone(p, {"-ky"});
  EXPECT_EQ(halftone(p, {"-ky", "-dn"}).rows, carried.rows);
  const Halftone both = halftone(p, {"-ky", "-dy"});
  EXPECT_EQ(both.rows, carried.rows);
  const std::string note = "kalmosa: note: -d is not applied with -ky, the carried rounding error takes its place\n";
  EXPECT_NE(both.console.find(note), std::string::npos) << both.console;
  EXPECT_EQ(carried.console.find("note:"), std::string::npos) << carried.console;
  EXPECT_EQ(halftone(p, {"-dy"}).console.find("note:"), std::string::npos);
}

TEST(CarriedErrorCells, ScaledBeforeHalftoning) {
  // -m sets the size on paper as without -k, and the scaled samples carry their error.
  const Picture p = ramp(200, 100);
  const Halftone clustered = halftone(p, {"-m10"});
  const Halftone carried = halftone(p, {"-m10", "-ky"});
  EXPECT_EQ(carried.picture.width, 116);  // Round(10 × 300 / 25.4 / 2) = 59 samples, the odd one dropped
  EXPECT_EQ(carried.picture.width, clustered.picture.width);
  EXPECT_EQ(carried.picture.rows, clustered.picture.rows);
  EXPECT_NEAR(dots(carried.rows), dots(clustered.rows), dots(clustered.rows) / 50);
}

// Collects the dot rows of the method.
class KeptRows final : public DotRows {
 public:
  explicit KeptRows(int row_bytes) : row_bytes_(row_bytes) {}
  void append(const std::uint8_t* row) override { rows.emplace_back(row, row + row_bytes_); }
  std::vector<std::vector<std::uint8_t>> rows;

 private:
  int row_bytes_;
};

TEST(CarriedErrorCells, PreviewShowsTheDrawnLevel) {
  // The method alone on rows of a 2 × 2 cell without white dot: every sample is left with
  // the level drawn in its cell, whose pattern has as many dots as the cell shows.
  Settings s;
  s.halftone_method = HalftoneMethodKind::carried_error;
  s.show_on_screen = true;
  s.white_light_grey = false;
  HalftoneCell cell;
  build_halftone_cell(cell, 2, 2, 0, false);
  GreyTables t;
  std::array<std::uint8_t, 256> level{};
  for (int v = 0; v < 256; ++v) {
    t.grey_map[v] = static_cast<std::uint8_t>(v);
    t.level_map[v] = static_cast<std::uint8_t>((255 - v) * 16 / 255);
    t.level_error[v] = static_cast<std::int16_t>((255 - v) * 1600 / 255 - 100 * t.level_map[v]);
    level[v] = t.level_map[v];
  }
  const int w = 40;
  const HalftoneSetup setup{s, cell, t, level.data(), w, 2 * w, 2 * w / 8};
  const std::unique_ptr<HalftoneMethod> method = make_halftone_method(s);
  method->begin(setup);
  for (int y = 0; y < 8; ++y) {
    std::vector<std::uint8_t> samples(w);
    for (int i = 0; i < w; ++i) samples[i] = static_cast<std::uint8_t>(30 + 5 * i + 7 * y);
    KeptRows out(setup.out_row_bytes);
    method->halftone_row(samples.data(), out);
    ASSERT_EQ(out.rows.size(), 2u);
    // Row phases 4, 1, 2, 3: tables (1, 4), (2, 3), (4, 1), (3, 2).
    static constexpr int kPairs[4][2] = {{1, 4}, {2, 3}, {4, 1}, {3, 2}};
    for (int i = 0; i < w; ++i) {
      const int table = kPairs[y % 4][i % 2];
      int shown = 0, drawn = 0;
      for (int r = 0; r < 2; ++r) {
        const int bits = (~out.rows[r][i / 4] >> (6 - 2 * (i % 4))) & 3;
        shown += (bits & 1) + (bits >> 1);
        drawn += std::popcount(static_cast<unsigned>(cell.pattern_row(table, samples[i], r + 1)));
      }
      EXPECT_EQ(shown, drawn) << "row " << y << " sample " << i << " level " << int{samples[i]};
      EXPECT_LE(samples[i], cell.level_count);
    }
  }
}

}  // namespace
}  // namespace kalmosa
