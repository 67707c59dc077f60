#include "readers/work_file.hpp"

#include <filesystem>

#include "driver/messages.hpp"
#include "processing/processing.hpp"

namespace kalmosa {

void create_work_file(Conversion& run) {
  run.temp_name = kPcxTempName;
  run.io_code = run.output.create(kPcxTempName);
  if (run.io_code != 0) fail_file(run, "Unable to create ", "pcxtmp.tmp, abort");
}

void create_temp_output(Conversion& run, const char* name) {
  run.temp_name = name;
  io_check(run, run.output.create(name), run.output);
}

bool is_input_file(const Conversion& run, const std::string& name) {
  std::error_code ignored;
  return run.input.is_open() && std::filesystem::equivalent(run.input.path(), name, ignored);
}

void write_work_row(Conversion& run, const std::uint8_t* row, std::size_t length) {
  run.io_code = run.output.write(row, length);
  if (run.io_code != 0) fail_file(run, "Error occured when writing file ", run.temp_name, "!");
}

std::uint8_t read_buffered_byte(Conversion& run) {
  BufferedReader& b = run.buffered;
  if (b.index == b.fill) {
    b.index = 0;
    b.fill = static_cast<std::uint16_t>(read_block(run, run.input, run.input_buffer.data(), 640));
  }
  if (b.index >= b.fill) return 0;  // past the end of the file
  return run.input_buffer[b.index++];
}

std::uint8_t read_needed_byte(Conversion& run) {
  std::uint8_t b = read_buffered_byte(run);
  if (run.buffered.fill == 0) io_failure(run, kCodeReadPastEnd, run.input.path());
  return b;
}

std::uint16_t read_le_word(Conversion& run) {
  std::uint16_t low = read_buffered_byte(run);
  std::uint16_t high = read_buffered_byte(run);
  return static_cast<std::uint16_t>(low | (high << 8));
}

std::uint32_t read_le_dword(Conversion& run) {
  std::uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) value |= std::uint32_t{read_buffered_byte(run)} << shift;
  return value;
}

double grey_of_colour(double red, double green, double blue) {
  return ((red * 0.287) + (green * 0.589)) + (blue * 0.114);
}

void set_pad_bits(std::uint8_t& last_byte, std::int64_t width, std::uint8_t white_bit) {
  int used = static_cast<int>(width % 8);
  if (used == 0) return;
  int t = 8 - used;
  std::uint8_t mask = static_cast<std::uint8_t>((1u << t) - 1);
  last_byte = static_cast<std::uint8_t>(last_byte & ~mask);
  if (white_bit != 0) last_byte = static_cast<std::uint8_t>(last_byte | mask);
}

void hand_over_work_file(Conversion& run, std::int32_t row_length, int bits, HandOver style) {
  close_file(run, run.input);
  close_file(run, run.output);
  run.picture.line_length = row_length;
  if (bits != 0) {
    run.picture.bits_per_sample = static_cast<std::int16_t>(bits);
    if (bits > 1) run.picture.grey = true;
  }
  reopen_input(run, kPcxTempName);
  if (style != HandOver::made_after_stretch) run.pcxtemp_made = true;
  // An aspect pair 0, 1 would insert a row before the first one and never again.
  bool stretch = run.settings.stretch_ega && run.aspect_x + 1 == run.aspect_y && run.aspect_x != 0;
  if (row_length > kRowBufferBytes) refuse(run, "File not processable, width > 3000 bytes");
  // An empty row would never reach the end of the file; the driver refuses it.
  if (style != HandOver::without_stretching && stretch && row_length > 0) stretch_rows(run);
  if (style == HandOver::made_after_stretch) run.pcxtemp_made = true;
  run.picture.data_offset = 0;
}

}  // namespace kalmosa
