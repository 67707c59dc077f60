// The conversion driver: opens the picture, runs its reader, derives the names and the
// character cell, settles the geometry and runs the later stages in their fixed order.
#include "driver/driver.hpp"

#include "driver/settings.hpp"

#include <cmath>
#include <cstring>

#include "fonts/font_work.hpp"
#include "fonts/font_writer.hpp"
#include "driver/tex_use.hpp"
#include "driver/notices.hpp"
#include "driver/hints.hpp"
#include "driver/picture_formats.hpp"
#include "fonts/fonts.hpp"
#include "processing/processing.hpp"
#include "readers/readers.hpp"
#include "run/raster_files.hpp"
#include "run/stops.hpp"
#include "screen/preview.hpp"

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

// Any refusal of the picture, by its reader or by its geometry, is followed by what its
// content says it is.
template <typename Stage>
void with_content_hint(RunState& run, Stage stage) {
  try {
    stage();
  } catch (const ProgramEnd& end) {
    if (end.kind == StopKind::refusal) hint_picture_content(run);
    throw;
  }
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

void derive_names(RunState& run) {
  std::string name = run.settings.tex_name_given ? run.settings.tex_name_arg : run.settings.input_path;
  for (char& c : name) c = map_letter(c, kUpperFontLetters, kLowerFontLetters);
  strip_path_and_extension(name);
  for (char c : name)
    if (c >= '0' && c <= '9') refuse_digits_in_name(run, name);
  // An empty stem would give control sequences such as \box and a file named ".tex".
  if (name.empty()) refuse(run, "kalmosa: no name left for the font, give one with -f");
  run.tex_name = name;
  run.font_name = name;
  for (char& c : run.font_name) c = map_letter(c, kLowerFontLetters, kUpperFontLetters);
}

void compute_max_char_size(RunState& run) {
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

void settle_geometry(RunState& run) {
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
  if (too_wide) refuse_too_wide(run);
}

void stretch_tall_pixels(RunState& run) {
  if (run.tall_pixels && run.settings.stretch_ega) stretch_rows(run);
}

void read_picture(RunState& run) {
  Settings& s = run.settings;
  PictureInfo& p = run.picture;
  p.bits_per_sample = s.bits_per_sample;
  p.grey = s.grey_pixels;
  p.line_length = s.mapline_length;

  run.io_code = run.input.open_read(s.input_path);
  if (run.io_code != 0) fail_file(run, "File ", s.input_path, " not found, abort");

  if (Reader reader = reader_for_path(s.input_path)) {
    with_content_hint(run, [&] { reader(run); });
    stretch_tall_pixels(run);
  } else {
    note_unread_extension(run);
    p.data_offset = 0;
  }
}

void settle_cells(RunState& run) {
  const Settings& s = run.settings;
  derive_names(run);
  compute_max_char_size(run);
  if (run.max_char_width != round_int(s.h_resolution))
    run.console.sayln("maximum width of characters is ", run.max_char_width, " pixel");
  if (run.max_char_height != round_int(s.v_resolution))
    run.console.sayln("maximum height of characters is ", run.max_char_height, " pixel");
  if (run.max_char_width < 1 || run.max_char_height < 1)
    refuse(run, "kalmosa: Resolution too small for a character cell, give at least -h16 and -v2");
  with_content_hint(run, [&] { settle_geometry(run); });
}

void keep_halftoned_picture(RunState& run, Display& display, std::int32_t row_bytes) {
  int code = run.temps.keep_as(run.font_temp_name, run.font_temp_name);
  if (code != 0) io_failure(run, code, run.font_temp_name);
  display.set_display_mode(false);
  run.console.sayln("Length of temporary file ", run.font_temp_name, " ", row_bytes, " bytes");
  end_program(run, StopKind::normal);
}

void write_fonts(RunState& run, FontWork& fw, Display& display) {
  const Settings& s = run.settings;
  find_ink_bounds(run, fw);
  divide_into_cells(run, fw);
  for (int f = 0; f < fw.grid.font_count; ++f) write_tfm_file(run, fw, f);
  write_tex_macro_file(run, fw);

  run.console.sayln("TeX Font Metric files written, generating fonts at ", round_int(s.h_resolution), " dpi");

  std::unique_ptr<FontFileWriter> writer = make_font_writer(run, fw);
  if (!writer->prepare(0)) fail_file(run, "error occurred when allocating pxlfile ", fw.font_path);

  reopen_input(run, run.input.path());
  if (!run.picture.grey && s.show_on_screen) display.detect_adapter();

  generate_fonts(run, fw, *writer, display);
}

void convert_picture(RunState& run, Preview& preview, const std::vector<std::string>& parameters) {
  run.settings = Settings{};
  parse_command_line(run, parameters);
  preview.enabled = run.settings.show_on_screen;
  const Settings& s = run.settings;

  // Before anything is written, also a reader's temporary file.
  refuse_name_tex_cannot_use(run);
  read_picture(run);
  settle_cells(run);

  if (s.paper_width_mm != 0 || s.paper_height_mm != 0) scale_picture(run);
  if (run.picture.grey) {
    HalftoneOutcome halftoned = halftone_picture(run, preview);
    if (halftoned.quit) keep_halftoned_picture(run, preview, halftoned.row_bytes);
  }

  FontWork fw;
  write_fonts(run, fw, preview);

  // Every output is complete: only now do they replace the files of an earlier run.
  int code = run.outputs.commit();
  if (code != 0) io_failure(run, code, run.outputs.failed_path);
  delete_temp_files(run);
  preview.set_display_mode(true);
  preview.clear_graphics_page();
  preview.set_display_mode(false);

  run.console.sayln("input ", run.tex_name, ".tex into your document", " and set the picture with \\set",
                    run.tex_name);
  say_how_to_view(run);
}

int run_kalmosa(RunState& run, const std::vector<std::string>& parameters) {
  Preview preview(run.console, run.env, false);
  run.before_message = [&preview] { preview.set_display_mode(false); };
  int status = 0;
  try {
    convert_picture(run, preview, parameters);
  } catch (const ProgramEnd& end) {
    status = end.exit_status;
  }
  run.console.flush();
  preview.shut_down();
  run.before_message = nullptr;
  // Whatever way the run ended, nothing of it stays behind but what it finished.
  run.output.close();
  run.input.close();
  run.outputs.discard();
  run.temps.remove_all();
  return status;
}

}  // namespace kalmosa
