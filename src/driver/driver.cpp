// The conversion driver: opens the picture, runs its reader, derives the names and the
// character cell, settles the geometry and runs the later stages in their fixed order.
#include "driver/driver.hpp"

#include <cmath>

#include "driver/command_line.hpp"
#include "driver/formats.hpp"
#include "driver/name_cut.hpp"
#include "driver/output_places.hpp"
#include "driver/picture_input.hpp"
#include "driver/restricted.hpp"
#include "driver/picture_name.hpp"
#include "driver/tex_use.hpp"
#include "fonts/font_names.hpp"
#include "fonts/font_work.hpp"
#include "fonts/font_writer.hpp"
#include "fonts/fonts.hpp"
#include "platform/file_system.hpp"
#include "processing/processing.hpp"
#include "run/paper_size.hpp"
#include "run/picture_limits.hpp"
#include "run/raster_files.hpp"
#include "run/stops.hpp"
#include "screen/preview.hpp"

namespace kalmosa {

namespace {

// Round to the nearest integer, halves away from zero, as a 32-bit value.
std::int32_t round_int(double value) { return static_cast<std::int32_t>(std::round(value)); }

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

void derive_names(RunState& run) {
  const std::string name = asked_name(run.settings).tex_name;
  const NameFaults faults = name_faults(name);
  if (faults.digit) refuse_digits_in_name(run, name);
  // An empty stem would give control sequences such as \box and a file named ".tex".
  if (faults.empty) refuse(run, "kalmosa: no name left for the font, give one with -f");
  // Font A is there in every picture with ink; the letters of later fonts wait for the division.
  refuse_name_defined_in_tex(run, name, 1);
  run.tex_name = name;
  run.font_name = upper_case(name);
  note_cut_name(run);
}

void compute_max_char_size(RunState& run) {
  const CharCell cell = largest_char_cell(run.settings);
  run.max_char_width = cell.width;
  run.max_char_height = cell.height;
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

void describe_picture(RunState& run) {
  const Settings& s = run.settings;
  PictureInfo& p = run.picture;
  p.white_byte = s.invert_pixels ? 0x00 : 0xFF;
  p.white_bit = s.invert_pixels ? 0 : 1;
  p.invert = s.invert_pixels;
  p.bits_per_sample = s.bits_per_sample;
  p.grey = s.grey_pixels;
  p.line_length = s.mapline_length;

  run.io_code = run.input.open_read(s.input_path);
  if (run.io_code != 0) {
    // Neither missing nor forbidden, as the file-error report would have it.
    if (run.io_code == kCodeAccessDenied && is_folder(s.input_path))
      refuse(run, "kalmosa: ", s.input_path, " is a folder, not a picture");
    fail_file(run, "File ", s.input_path, " not found, abort");
  }

  if (const PictureFormat* format = format_for_path(s.input_path)) {
    // A name refused after the reader keeps its message: the size alone refuses nothing then.
    run.refuse_by_size = !name_faults(asked_name(s).tex_name).refused_when_named();
    with_content_hint(run, [&] { read_picture(run, format->decode); });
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

namespace {

// The "q" key after the grey preview: the halftoned picture is kept under its own name in
// the current folder, its row length told, and the run ends.
[[noreturn]] void keep_halftoned_picture(RunState& run, Display& display, std::int32_t row_bytes) {
  int code = run.temps.keep_as(run.font_temp_name, run.font_temp_name);
  if (code != 0) io_failure(run, code, run.font_temp_name);
  display.set_display_mode(false);
  run.console.sayln("Length of temporary file ", run.font_temp_name, " ", row_bytes, " bytes");
  end_program(run, StopKind::normal);
}

}  // namespace

void write_fonts(RunState& run, FontWork& fw, Display& display) {
  const Settings& s = run.settings;
  find_ink_bounds(run, fw);
  divide_into_cells(run, fw);
  refuse_name_defined_in_tex(run, run.tex_name, fw.grid.font_count);
  prepare_output_folders(run, fw);
  // From the first output to the last rename, no other run of this name commits.
  lock_outputs(run, fw);
  for (int f = 0; f < fw.grid.font_count; ++f) write_tfm_file(run, fw, f);
  write_tex_macro_file(run, fw);

  run.console.sayln("TeX Font Metric files written, generating fonts at ", round_int(s.h_resolution), " dpi");

  std::unique_ptr<FontFileWriter> writer = make_font_writer(run, fw);
  if (!writer->prepare(0)) fail_file(run, "error occurred when allocating pxlfile ", fw.font_path);

  reopen_input(run, run.input.path());
  if (!run.picture.grey && s.show_on_screen) display.detect_adapter();

  generate_fonts(run, fw, *writer, display);
  remove_fonts_beyond(run, fw.grid.font_count);
}

void convert_picture(RunState& run, Preview& preview, const std::vector<std::string>& parameters) {
  run.settings = Settings{};
  parse_command_line(run, parameters);
  refuse_what_rkalmosa_may_not(run);
  settle_output_tree(run);
  preview.enabled = run.settings.show_on_screen;
  const Settings& s = run.settings;

  // Before anything is written, also a reader's temporary file.
  refuse_name_tex_cannot_use(run);
  describe_picture(run);
  settle_cells(run);

  // A drawing is drawn at its size on paper already.
  if (!run.drawn_to_size) {
    fit_to_width(run);
    if (s.paper_width_mm != 0 || s.paper_height_mm != 0) scale_picture(run);
  }
  if (run.picture.grey) {
    HalftoneOutcome halftoned = halftone_picture(run, preview);
    if (halftoned.quit) keep_halftoned_picture(run, preview, halftoned.row_bytes);
  }

  FontWork fw;
  write_fonts(run, fw, preview);

  // Every output is complete: only now do they replace the files of an earlier run.
  int code = run.outputs.commit();
  if (code != 0) io_failure(run, code, run.outputs.failed_path);
  update_tree_index(run);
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
