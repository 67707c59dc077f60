// The work raster file that every reader writes ("pcxtemp.tmp"), and the helpers the
// readers share: the buffered byte reader, little-endian words, the grey of a palette
// colour, the white pad bits of 1-bit rows and the hand-over of the finished file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kalmosa {

struct Conversion;

// Creates "pcxtemp.tmp" as the output file; a failure ends the run with its report.
void create_work_file(Conversion& run);

// Makes `name` the temporary file being written and creates it as the output file; a
// failed creation is a run-time I/O failure. (Associating a name with a file cannot fail
// on this system, so the "tempfile ... not accessable" stop never happens.)
void create_temp_output(Conversion& run, const char* name);

// True when `name` is the file the input is open on: creating it would destroy the picture.
bool is_input_file(const Conversion& run, const std::string& name);

// Writes one finished row to the output file; a failure ends the run with
// "Error occured when writing file <temp_name>!" and the file-error report.
void write_work_row(Conversion& run, const std::uint8_t* row, std::size_t length);

// The next byte of the input through a 640-byte window; 0 past the end of the file.
std::uint8_t read_buffered_byte(Conversion& run);
// The same, for data that must be there: running out of file is a read failure (code 100).
std::uint8_t read_needed_byte(Conversion& run);
std::uint16_t read_le_word(Conversion& run);
std::uint32_t read_le_dword(Conversion& run);

// Raw grey of a palette colour: ((R * 0.287) + (G * 0.589)) + (B * 0.114).
double grey_of_colour(double red, double green, double blue);

// Sets the bits beyond a 1-bit row of `width` pixels in its last byte to white_bit.
void set_pad_bits(std::uint8_t& last_byte, std::int64_t width, std::uint8_t white_bit);

enum class HandOver {
  standard,            // stretch when asked for, pcxtemp_made before stretching
  without_stretching,  // the BMP reader never stretches
  made_after_stretch,  // the IMG reader: pcxtemp_made only after stretching
};

// The common end of the GIF, PCX, IFF, BMP and IMG readers. `bits` 0 keeps
// bits_per_sample and grey as they are.
void hand_over_work_file(Conversion& run, std::int32_t row_length, int bits,
                         HandOver style = HandOver::standard);

}  // namespace kalmosa
