// Reading 4000 x 3000 photographs as PNG (plain and interlaced), JPEG (baseline and
// progressive) and PPM, each reduced by 1:2 into the work file, and a black-and-white page
// of 65535 x 65535 pixels with two dots as a 1-bit PNG and a PBM, reduced by 1:3: time per
// picture, pixels per second and the peak resident memory of the process so far. The
// pictures are written row by row, so that the peak is the readers' own.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "run/stops.hpp"
#include "driver/formats.hpp"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// A photograph-like colour row: smooth areas with some texture.
void colour_row(int y, std::vector<std::uint8_t>& row) {
  for (int x = 0; x < kWidth; ++x) {
    row[3 * x] = static_cast<std::uint8_t>((x / 9) * 3 + (y / 7) + ((x * y) >> 11));
    row[3 * x + 1] = static_cast<std::uint8_t>((x + y) / 23 + ((x ^ y) & 7));
    row[3 * x + 2] = static_cast<std::uint8_t>(200 - (y / 13) + (x / 31));
  }
}

void write_png(const char* name, bool interlaced) {
  std::FILE* f = std::fopen(name, "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row(kWidth * 3);
  // Each pass of an interlaced picture takes the whole rows again.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < kHeight; ++y) {
      colour_row(y, row);
      png_write_row(png, row.data());
    }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

void write_jpeg(const char* name, bool progressive) {
  std::FILE* f = std::fopen(name, "wb");
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<std::uint8_t> row(kWidth * 3);
  for (int y = 0; y < kHeight; ++y) {
    colour_row(y, row);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

void write_ppm(const char* name, bool) {
  std::FILE* f = std::fopen(name, "wb");
  std::fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
  std::vector<std::uint8_t> row(kWidth * 3);
  for (int y = 0; y < kHeight; ++y) {
    colour_row(y, row);
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

constexpr std::uint32_t kPageSide = 65535;

// A row of the white page, 1 for white as PNG's grey stores it: two dots, far apart.
void page_row(std::uint32_t y, std::vector<std::uint8_t>& row) {
  std::fill(row.begin(), row.end(), std::uint8_t{0xFF});
  if (y == 30000) row[37] = 0x7F;
  if (y == 30090) row[45] = 0xEF;
}

void write_page_png(const char* name) {
  std::FILE* f = std::fopen(name, "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, kPageSide, kPageSide, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<std::uint8_t> row((kPageSide + 7) / 8);
  for (std::uint32_t y = 0; y < kPageSide; ++y) {
    page_row(y, row);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// PBM stores 1 for black.
void write_page_pbm(const char* name) {
  std::FILE* f = std::fopen(name, "wb");
  std::fprintf(f, "P4\n%u %u\n", kPageSide, kPageSide);
  std::vector<std::uint8_t> row((kPageSide + 7) / 8);
  for (std::uint32_t y = 0; y < kPageSide; ++y) {
    page_row(y, row);
    for (std::uint8_t& b : row) b = static_cast<std::uint8_t>(~b);
    std::fwrite(row.data(), 1, row.size(), f);
  }
  std::fclose(f);
}

void BM_ReadPage(benchmark::State& state, const char* name, void (*make)(const char*), kalmosa::Decoder reader) {
  kalmosa::bench::ScratchFolder folder;
  make(name);
  kalmosa::bench::time_reader(state, name, reader, static_cast<double>(kPageSide) * kPageSide);
}
BENCHMARK_CAPTURE(BM_ReadPage, png_1bit, "page.png", write_page_png, kalmosa::reader_of("PNG"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPage, pbm, "page.pbm", write_page_pbm, kalmosa::reader_of("netpbm"))
    ->Unit(benchmark::kMillisecond);

void BM_ReadPhotograph(benchmark::State& state, const char* name, void (*make)(const char*, bool), bool variant,
                       kalmosa::Decoder reader) {
  kalmosa::bench::ScratchFolder folder;
  make(name, variant);
  kalmosa::bench::time_reader(state, name, reader, static_cast<double>(kWidth) * kHeight);
}
// From the smallest peak to the largest, so that each peak tells about its own reader.
BENCHMARK_CAPTURE(BM_ReadPhotograph, jpeg, "photo.jpg", write_jpeg, false, kalmosa::reader_of("JPEG"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPhotograph, png, "photo.png", write_png, false, kalmosa::reader_of("PNG"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPhotograph, ppm, "photo.ppm", write_ppm, false, kalmosa::reader_of("netpbm"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPhotograph, jpeg_progressive, "progressive.jpg", write_jpeg, true, kalmosa::reader_of("JPEG"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadPhotograph, png_interlaced, "interlaced.png", write_png, true, kalmosa::reader_of("PNG"))
    ->Unit(benchmark::kMillisecond);

}  // namespace
