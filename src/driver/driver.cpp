// The conversion driver: opens the picture, runs its reader, derives the names and the
// character cell, settles the geometry and runs the later stages in their fixed order.
#include "driver/driver.hpp"

#include <cmath>
#include <cstring>

#include "driver/hints.hpp"
#include "driver/messages.hpp"
#include "driver/picture_formats.hpp"
#include "fonts/fonts.hpp"
#include "processing/processing.hpp"
#include "readers/readers.hpp"

namespace kalmosa {

namespace {

struct ReaderEntry {
  const char* extension;
  Reader reader;
};

const ReaderEntry kReaders[] = {
    {"tif", read_tiff_picture}, {"TIF", read_tiff_picture}, {"tiff", read_tiff_picture},
    {"TIFF", read_tiff_picture}, {"pcx", read_pcx_picture}, {"PCX", read_pcx_picture},
    {"lbm", read_iff_picture},  {"LBM", read_iff_picture},  {"iff", read_iff_picture},
    {"IFF", read_iff_picture},  {"gif", read_gif_picture},  {"GIF", read_gif_picture},
    {"bmp", read_bmp_picture},  {"BMP", read_bmp_picture},  {"img", read_img_picture},
    {"IMG", read_img_picture},  {"cut", read_cut_picture},  {"CUT", read_cut_picture},
};

// Round to the nearest integer, halves away from zero, as a 32-bit value.
std::int32_t round_int(double value) { return static_cast<std::int32_t>(std::round(value)); }

char map_letter(char c, const char* from, const char* to) {
  const char* found = std::strchr(from, c);
  return (c != '\0' && found != nullptr) ? to[found - from] : c;
}

}  // namespace

Reader reader_for_path(const std::string& path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return nullptr;
  std::string extension = path.substr(dot + 1);
  for (const ReaderEntry& entry : kReaders)
    if (extension == entry.extension) return entry.reader;
  return modern_reader_for(extension);
}

void strip_path_and_extension(std::string& name) {
  std::size_t colon = name.find(':');
  if (colon != std::string::npos) name.erase(0, colon + 1);
  std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  if (name.size() > 7) name.resize(7);
}

void derive_names(Conversion& run) {
  std::string name = run.settings.tex_name_given ? run.settings.tex_name_arg : run.settings.input_path;
  for (char& c : name) c = map_letter(c, kUpperFontLetters, kLowerFontLetters);
  strip_path_and_extension(name);
  for (char c : name)
    if (c >= '0' && c <= '9') refuse(run, "no digits allowed in name of font");
  // An empty stem would give control sequences such as \box and a file named ".tex".
  if (name.empty()) refuse(run, "no name left for the font, give one with -f");
  run.tex_name = name;
  run.font_name = name;
  for (char& c : run.font_name) c = map_letter(c, kLowerFontLetters, kUpperFontLetters);
}

void compute_max_char_size(Conversion& run) {
  const double h = run.settings.h_resolution;
  const double v = run.settings.v_resolution;
  std::int32_t w = round_int(h) / 2;
  std::int32_t hgt = round_int(v) / 2;
  w -= w % 8;
  if (static_cast<std::int64_t>(w) * hgt > 262136) {
    if (h > v) {
      w = 480;
      hgt = static_cast<std::int32_t>(std::trunc(480.0 * v / h));
    } else if (v > h) {
      hgt = 480;
      w = static_cast<std::int32_t>(std::trunc(480.0 * h / v));
      w -= w % 8;
    } else {
      w = hgt = 480;
    }
  }
  run.max_char_width = w;
  run.max_char_height = hgt;
}

void settle_geometry(Conversion& run) {
  PictureInfo& p = run.picture;
  if (p.data_offset != 0) {
    p.row_bytes = (p.width + 7) / 8;
  } else {
    p.row_bytes = p.line_length;
    // A negative row length could pass the 16-bit width test below and give negative rows.
    if (p.line_length < 1) refuse_width_not_correct(run);
    // The width is formed in 16-bit arithmetic, as the row length it comes from.
    std::int16_t width = static_cast<std::int16_t>(static_cast<std::uint16_t>(p.line_length * 8));
    if (p.grey && p.bits_per_sample > 0) width = static_cast<std::int16_t>(width / p.bits_per_sample);
    p.width = width;
    if (p.width < 1) refuse(run, "Width not correct!");
    std::int64_t size = file_size(run, run.input);
    if (size % p.line_length != 0) refuse(run, "Remainder > 0 when dividing size of file by width!");
    p.rows = static_cast<std::int32_t>(size / p.line_length);
    if (p.grey) p.max_grey = 15;
  }
  bool too_wide = p.row_bytes > kRowBufferBytes;
  if (p.grey && p.data_offset != 0 &&
      (static_cast<std::int64_t>(p.width) * p.bits_per_sample + 7) / 8 > kRowBufferBytes)
    too_wide = true;
  if (too_wide) refuse(run, "File not processable, width > 3000 bytes");
}

void convert_picture(Conversion& run, const std::vector<std::string>& parameters) {
  run.settings = Settings{};
  parse_command_line(run, parameters);
  Settings& s = run.settings;
  PictureInfo& p = run.picture;
  Console& console = run.console;

  run.layout.clear();
  run.raster.clear();
  run.grid = CharacterGrid{};

  p.bits_per_sample = s.bits_per_sample;
  p.grey = s.grey_pixels;
  p.line_length = s.mapline_length;

  run.io_code = run.input.open_read(s.input_path);
  if (run.io_code != 0) fail_file(run, "File ", s.input_path, " not found, abort");

  if (Reader reader = reader_for_path(s.input_path)) {
    reader(run);
  } else {
    p.data_offset = 0;
  }

  derive_names(run);
  compute_max_char_size(run);
  if (run.max_char_width != round_int(s.h_resolution))
    console.sayln("maximum width of characters is ", run.max_char_width, " pixel");
  if (run.max_char_height != round_int(s.v_resolution))
    console.sayln("maximum height of characters is ", run.max_char_height, " pixel");
  if (run.max_char_width < 1 || run.max_char_height < 1)
    refuse(run, "Resolution too small for a character cell, give at least -h16 and -v2");

  settle_geometry(run);

  if (s.paper_width_mm != 0 || s.paper_height_mm != 0) scale_picture(run);
  if (p.grey) halftone_picture(run);

  find_ink_bounds(run);
  divide_into_cells(run);
  for (int f = 0; f < run.grid.font_count; ++f) write_tfm_file(run, f);
  write_tex_macro_file(run);

  console.sayln("TeX Font Metric files written, generating fonts at ", round_int(s.h_resolution), " dpi");

  if (s.write_pxl) {
    if (!open_pxl_file(run, 0)) fail_file(run, "error occurred when allocating pxlfile ", run.font_path);
  } else {
    run.raster.write_position = 4;
  }

  reopen_input(run, run.input.path());
  if (!p.grey && s.show_on_screen) detect_adapter(run);

  generate_fonts(run);

  delete_temp_files(run);
  set_display_mode(run, true);
  clear_graphics_page(run);
  set_display_mode(run, false);

  console.sayln("input ", run.tex_name, ".tex into your document", " and set the picture with \\set",
                run.tex_name);
}

int run_kalmosa(Conversion& run, const std::vector<std::string>& parameters) {
  try {
    convert_picture(run, parameters);
    run.console.flush();
    shut_down_screen(run);
    return 0;
  } catch (const ProgramEnd& end) {
    run.console.flush();
    shut_down_screen(run);
    return end.exit_status;
  }
}

}  // namespace kalmosa
