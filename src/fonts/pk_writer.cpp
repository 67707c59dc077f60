// The PK file of a font as a whole: the preamble, the byte writers that every byte of the file passes through, the postamble and the messages.
// The character records come from the packer (pk_packing.cpp).
#include "fonts/pk_writer.hpp"

#include <cmath>
#include <filesystem>

#include "fonts/fix_word.hpp"
#include "fonts/font_names.hpp"
#include "fonts/font_work.hpp"
#include "run/byte_order.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"

namespace kalmosa {

namespace {

constexpr std::uint8_t kPkPre = 247;
constexpr std::uint8_t kPkId = 89;
constexpr std::uint8_t kPkPost = 245;
constexpr std::uint8_t kPkNoOp = 246;
constexpr char kPkComment[] = "KALMOSA output";

// Dots per inch as scaled points per pixel, the hppp and vppp of the preamble.
std::uint32_t pixels_per_point(double dpi) {
  return static_cast<std::uint32_t>(std::lround(scaled_points_per_pixel(dpi)));
}

// The drivers look in the current folder for <font>.<dpi>pk and dpi<dpi>/<font>.pk before
// they look anywhere else: an older file there would be loaded instead of the new one (old
// glyphs in new metrics), so it goes when the run's outputs are put in place.
void remove_hiding_fonts(RunState& run, const std::string& written, int font) {
  std::error_code error;
  std::filesystem::path target;
  bool target_known = false;
  for (const std::string& older : pk_places_found_first(run, font)) {
    // The folders were read once for the run: most runs have no older file to look at.
    if (!run.outputs.may_exist(older)) continue;
    if (!std::filesystem::is_regular_file(older, error)) continue;
    if (!target_known) target = std::filesystem::weakly_canonical(written, error);
    target_known = true;
    if (std::filesystem::weakly_canonical(older, error) == target) continue;
    run.outputs.remove_on_commit(older);
    run.console.sayln("kalmosa: removing the older ", older, ", which TeX would load instead of ", written);
  }
}

}  // namespace

// A font of many large characters that pack badly can need more than the fixed size, so
// the buffer grows.
void put_pk_byte(RunState&, FontWork& fw, std::uint32_t value) {
  fw.pk.position = put_big_endian(fw.pk_output_buffer, fw.pk.position, value, 1);
}

void put_pk_half(RunState&, FontWork& fw, std::uint32_t value) {
  fw.pk.position = put_big_endian(fw.pk_output_buffer, fw.pk.position, value, 2);
}

void put_pk_three(RunState&, FontWork& fw, std::uint32_t value) {
  fw.pk.position = put_big_endian(fw.pk_output_buffer, fw.pk.position, value, 3);
}

void put_pk_word(RunState&, FontWork& fw, std::uint32_t value) {
  fw.pk.position = put_big_endian(fw.pk_output_buffer, fw.pk.position, value, 4);
}

void put_nybble(RunState& run, FontWork& fw, unsigned value) {
  PkOutput& pk = fw.pk;
  if (!pk.nybble_pending) {
    pk.pending_nybble = static_cast<std::uint8_t>(value << 4);
    pk.nybble_pending = true;
  } else {
    put_pk_byte(run, fw, pk.pending_nybble + (value & 0x0F));
    pk.nybble_pending = false;
  }
}

void open_pk_file(RunState& run, FontWork& fw, int font) {
  if (!fw.pk_folder_made) make_pk_folder(run);
  fw.pk_folder_made = true;
  fw.font_path = create_output_at(run, fw, pk_file_place(run, font));
  if (run.io_code != 0) fail_file(run, "error occurred when ", "allocating pkfile ", fw.font_path);
  remove_hiding_fonts(run, fw.font_path, font);

  fw.pk = PkOutput{};
  put_pk_byte(run, fw, kPkPre);
  put_pk_byte(run, fw, kPkId);
  put_pk_byte(run, fw, sizeof kPkComment - 1);
  for (const char* p = kPkComment; *p != '\0'; ++p) put_pk_byte(run, fw, static_cast<unsigned char>(*p));
  put_pk_word(run, fw, static_cast<std::uint32_t>(fw.layout.design_size[font]));
  put_pk_word(run, fw, 0);  // checksum, as in the TFM file
  put_pk_word(run, fw, pixels_per_point(run.settings.h_resolution));
  put_pk_word(run, fw, pixels_per_point(run.settings.v_resolution));
  run.console.sayln("Packing font ", fw.font_path);
}

void finish_pk_file(RunState& run, FontWork& fw, int) {
  put_pk_byte(run, fw, kPkPost);
  while (fw.pk.position % 4 != 0) put_pk_byte(run, fw, kPkNoOp);

  run.io_code = run.output.write(fw.pk_output_buffer.data(), fw.pk.position);
  if (run.io_code != 0) fail_file(run, "Error occured when writing font ", fw.font_path, "!");
  close_file(run, run.output);
  run.console.sayln(" ");
  run.console.sayln("Font ", fw.font_path, " at ", rounded_resolution(run), " dots per inch written");

  fw.raster.clear();
  fw.raster.write_position = 4;
}

}  // namespace kalmosa
