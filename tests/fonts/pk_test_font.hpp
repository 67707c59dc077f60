// Fonts laid out in-process as the generation loop leaves them: the cells in FontLayout,
// the rasters one after the other in the raster_buffer, their positions in RasterPositions.
// Shared by the PK and PXL tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "fonts/font_work.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "fonts/pk_writer.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {

struct TestGlyph {
  int code = 33;
  std::vector<std::string> rows;  // '*' black, '.' white: the rows below the blank top rows
  int blank_top = 0;
  std::int32_t tfm_width = 1048576;
};

// A picture of w x h pixels, black where `black(x, y)` holds.
inline std::vector<std::string> pixels(int w, int h, const std::function<bool(int, int)>& black) {
  std::vector<std::string> rows(h, std::string(w, '.'));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (black(x, y)) rows[y][x] = '*';
  return rows;
}

// 76 cells of 32 x 212 pixels of noise: their rasters take 64448 bytes, all that the
// raster_buffer holds for one font (cells of that size come from 64 x 424 dpi).
inline std::vector<TestGlyph> buffer_filling_font(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<TestGlyph> glyphs;
  for (int k = 0; k < 76; ++k)
    glyphs.push_back({kCharacterCodes[k], pixels(32, 212, [&](int, int) { return rng() % 2 == 0; })});
  return glyphs;
}

// Appends the glyphs' rasters at the buffer's write position, rows padded to 32 bits,
// and records their cells and positions for font `font`.
inline void place_glyphs(RunState&, FontWork& fw, int font, const std::vector<TestGlyph>& glyphs) {
  for (const TestGlyph& g : glyphs) {
    const std::size_t w = g.rows.empty() ? 0 : g.rows[0].size();
    const std::size_t stride = (w + 31) / 32 * 4;
    std::uint32_t& at = fw.raster.write_position;
    if (at + stride * g.rows.size() > fw.raster_buffer.size()) throw std::length_error("glyphs overflow the buffer");
    fw.raster.raster_offset[g.code] = at;
    fw.raster.raster_pointer[g.code] = at / 4;
    for (const std::string& row : g.rows) {
      std::uint8_t* out = fw.raster_buffer.data() + at;
      std::fill(out, out + stride, 0);
      for (std::size_t x = 0; x < row.size(); ++x)
        if (row[x] == '*') out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      at += static_cast<std::uint32_t>(stride);
    }
    fw.layout.width(font, g.code) = static_cast<std::uint16_t>(w);
    fw.layout.height(font, g.code) = static_cast<std::uint16_t>(g.rows.size() + g.blank_top);
    fw.layout.blank_top(font, g.code) = static_cast<std::uint16_t>(g.blank_top);
    fw.layout.tfm_width[FontLayout::index(font, g.code)] = g.tfm_width;
  }
}

// The current folder and environment of a file-naming case: the folders made, a plain
// file standing where a folder may be looked for, and DIRPXL (nullptr: not set).
struct FolderCase {
  const char* dirpxl = nullptr;
  std::vector<const char*> folders;
  const char* file_in_the_way = nullptr;

  std::map<std::string, std::string> lay_out() const {
    for (const char* folder : folders) std::filesystem::create_directory(folder);
    if (file_in_the_way != nullptr) write_text(file_in_the_way, "");
    std::map<std::string, std::string> env;
    if (dirpxl != nullptr) env["DIRPXL"] = dirpxl;
    return env;
  }
};

// Lays out the glyphs and writes them as the PK file of font `font`, the way the
// generation loop does; returns the path written.
inline std::string write_pk_font(RunState& run, FontWork& fw, int font, const std::vector<TestGlyph>& glyphs) {
  fw.raster.clear();
  fw.raster.write_position = 4;
  place_glyphs(run, fw, font, glyphs);
  open_pk_file(run, fw, font);
  for (int c = 0; c < 128; ++c)
    if (fw.raster.raster_offset[c] != 0) pack_character(run, fw, font, c);
  finish_pk_file(run, fw, font);
  run.outputs.commit();
  return fw.font_path;
}

// pktype's verdict on a file: its exit status 0 and no complaint in what it prints.
inline ::testing::AssertionResult pktype_accepts(const std::string& path, std::string* listing = nullptr) {
  RunResult r = run_command({"pktype", path});
  if (listing != nullptr) *listing = r.output;
  if (r.exit_status != 0) return ::testing::AssertionFailure() << "pktype exit " << r.exit_status << "\n" << r.output;
  // Fonts of unequal resolutions are noted, rightly; anything else is a complaint.
  std::string text = r.output;
  const std::string aspect_note = "Warning:  aspect ratio not 1:1!";
  if (std::size_t at = text.find(aspect_note); at != std::string::npos) text.erase(at, aspect_note.size());
  for (const char* complaint : {"Bad", "bad", "error", "Error", "Warning", "Second repeat"})
    if (text.find(complaint) != std::string::npos)
      return ::testing::AssertionFailure() << "pktype says \"" << complaint << "\":\n" << r.output;
  return ::testing::AssertionSuccess();
}

}  // namespace kalmosa::testing
