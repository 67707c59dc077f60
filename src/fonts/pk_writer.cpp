// The PK file of a font as a whole: its name and directory, the preamble, the byte
// writers that every byte of the file passes through, the postamble and the messages.
// The character records come from the packer (pk_packing.cpp).
#include "fonts/pk_writer.hpp"

#include <cmath>

#include "driver/conversion.hpp"
#include "driver/messages.hpp"
#include "driver/notices.hpp"
#include "fonts/pxl_writer.hpp"

namespace kalmosa {

namespace {

constexpr std::uint8_t kPkPre = 247;
constexpr std::uint8_t kPkId = 89;
constexpr std::uint8_t kPkPost = 245;
constexpr std::uint8_t kPkNoOp = 246;
constexpr char kPkComment[] = "KALMOSA output";

// Dots per inch as scaled points per pixel, the hppp and vppp of the preamble.
std::uint32_t pixels_per_point(double dpi) {
  return static_cast<std::uint32_t>(std::lround(dpi * 65536.0 / 72.27));
}

}  // namespace

std::int32_t rounded_resolution(const Conversion& run) {
  return static_cast<std::int32_t>(std::lround(run.settings.h_resolution));
}

std::string font_file_directory(const Conversion& run) {
  return run.env.value("DIRPXL") + int_to_text(rounded_resolution(run)) + "/";
}

std::string font_file_stem(const Conversion& run, int font) {
  return run.tex_name + kLowerFontLetters[font];
}

void put_pk_byte(Conversion& run, std::uint32_t value) {
  std::vector<std::uint8_t>& buffer = run.pk_output_buffer;
  // A font of many large characters that pack badly can need more than the fixed size.
  if (run.pk.position >= buffer.size()) buffer.resize(buffer.size() + 4096);
  buffer[run.pk.position++] = static_cast<std::uint8_t>(value);
}

void put_pk_half(Conversion& run, std::uint32_t value) {
  put_pk_byte(run, value >> 8);
  put_pk_byte(run, value);
}

void put_pk_three(Conversion& run, std::uint32_t value) {
  put_pk_byte(run, value >> 16);
  put_pk_half(run, value);
}

void put_pk_word(Conversion& run, std::uint32_t value) {
  put_pk_half(run, value >> 16);
  put_pk_half(run, value);
}

void put_nybble(Conversion& run, unsigned value) {
  PkOutput& pk = run.pk;
  if (!pk.nybble_pending) {
    pk.pending_nybble = static_cast<std::uint8_t>(value << 4);
    pk.nybble_pending = true;
  } else {
    put_pk_byte(run, pk.pending_nybble + (value & 0x0F));
    pk.nybble_pending = false;
  }
}

void open_pk_file(Conversion& run, int font) {
  const std::string stem = font_file_stem(run, font);
  run.font_path = font_file_directory(run) + stem + ".pk";
  run.io_code = run.output.create(run.font_path);
  if (run.io_code == 3 || run.io_code == 5) {
    const int refused = run.io_code;
    // In the current folder the drivers look for NAME.DPIpk.
    run.font_path = stem + "." + int_to_text(rounded_resolution(run)) + "pk";
    run.io_code = run.output.create(run.font_path);
    // Without DIRPXL the resolution folder is used only when it exists.
    if (run.io_code == 0 && !run.env.value("DIRPXL").empty())
      warn_folder_fallback(run, "DIRPXL", font_file_directory(run), refused);
  }
  if (run.io_code != 0) fail_file(run, "error occurred when ", "allocating pkfile ", run.font_path);

  run.pk = PkOutput{};
  put_pk_byte(run, kPkPre);
  put_pk_byte(run, kPkId);
  put_pk_byte(run, sizeof kPkComment - 1);
  for (const char* p = kPkComment; *p != '\0'; ++p) put_pk_byte(run, static_cast<unsigned char>(*p));
  put_pk_word(run, static_cast<std::uint32_t>(run.layout.design_size[font]));
  put_pk_word(run, 0);  // checksum, as in the TFM file
  put_pk_word(run, pixels_per_point(run.settings.h_resolution));
  put_pk_word(run, pixels_per_point(run.settings.v_resolution));
  run.console.sayln("Packing font ", run.font_path);
}

void finish_pk_file(Conversion& run, int) {
  put_pk_byte(run, kPkPost);
  while (run.pk.position % 4 != 0) put_pk_byte(run, kPkNoOp);

  run.io_code = run.output.write(run.pk_output_buffer.data(), run.pk.position);
  if (run.io_code != 0) fail_file(run, "Error occured when writing font ", run.font_path, "!");
  close_file(run, run.output);
  run.console.sayln(" ");
  run.console.sayln("Font ", run.font_path, " at ", rounded_resolution(run), " dots per inch written");

  run.raster.clear();
  run.raster.write_position = 4;
}

}  // namespace kalmosa
