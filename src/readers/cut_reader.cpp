// The CUT reader: 8-bit samples in run-length records, one per row. The file is either
// read in place record by record, or (by default) shrunk by 5/7 in height into
// "giftemp.tmp" to correct its aspect ratio.
#include <algorithm>
#include <cstdint>
#include <string>

#include "readers/decoders.hpp"
#include "readers/reader_stop.hpp"
#include "run/cut_records.hpp"

namespace kalmosa {

namespace {

constexpr int kHeaderBytes = 8;

std::uint16_t header_word(const std::uint8_t* header, int offset) {
  return static_cast<std::uint16_t>(header[offset] | (header[offset + 1] << 8));
}

// Of every 7 rows, in groups of 3 and 4 taken in turn, 5 remain: the last two rows of a
// group are merged into their average.
void shrink_rows(ByteSource& in, PictureTarget& target, PictureInfo p) {
  const std::size_t width = static_cast<std::size_t>(p.width);
  target.say("Shrinking the CUT picture because of odd aspect ratio");
  target.make_raster(Raster::second);

  RowBuffer record{};
  RowBuffer pixels{};
  RowBuffer kept{};
  int period = 2;
  int counter = 0;
  std::int32_t record_length = p.first_record_length;
  for (std::int32_t row = 0; row < p.rows; ++row) {
    // The record and the next one's length word, in one read.
    const std::size_t wanted = static_cast<std::size_t>(std::clamp(record_length, 0, kLongestCutRecord));
    const auto length = static_cast<std::int32_t>(in.read(record.data(), wanted));
    // A header that promises more rows than the file holds would make a large file of zeros.
    if (length == 0)
      stop_reading(PictureProblem::refusal("kalmosa: File too short: bitmap ends after " + std::to_string(row) +
                                           " of " + std::to_string(p.rows) + " rows!"));
    CutRecordPlace at;
    for (std::size_t i = 0; i < width; ++i) pixels[i] = next_cut_sample(record.data(), length, at);
    ++counter;
    if (counter < period) {
      target.put_rows(pixels.data(), width);
    } else if (counter == period) {
      std::copy_n(pixels.begin(), width, kept.begin());
    } else {
      for (std::size_t i = 0; i < width; ++i) kept[i] = static_cast<std::uint8_t>((kept[i] + pixels[i]) / 2);
      target.put_rows(kept.data(), width);
      counter = 0;
      period = period == 2 ? 3 : 2;
    }
    record_length = next_cut_record_length(record.data(), length);
    if (record_length > kLongestCutRecord) stop_reading(PictureProblem::refusal(cut_record_too_long_refusal()));
  }

  PictureEnd end;
  end.picture = p;
  end.picture.line_length = p.width;
  end.picture.cut_records = false;
  end.picture.data_offset = 0;
  end.stretch_by_aspect = false;
  target.end(end);
}

void read_cut(ByteSource& source, PictureTarget& target) {
  StoppingSource in(source);
  std::uint8_t header[kHeaderBytes];
  if (in.read(header, kHeaderBytes) < kHeaderBytes) stop_reading(PictureProblem::refusal("CUT file too small!"));

  PictureInfo p = target.request().picture;
  p.width = header_word(header, 0);
  p.rows = header_word(header, 2);
  p.max_grey = 15;
  p.first_record_length = header_word(header, 6) + 2;
  p.bits_per_sample = 8;
  p.cut_records = true;
  p.grey = true;
  p.data_offset = kHeaderBytes;

  // One sample is one byte, and the rows are decoded into the 3000-byte row buffers.
  if (p.width < 1) stop_reading(PictureProblem::refusal("Width not correct!"));
  check_row_bytes(p.width);
  // A first record that does not fit a row buffer is refused before anything is written.
  if (p.first_record_length > kLongestCutRecord) stop_reading(PictureProblem::refusal(cut_record_too_long_refusal()));

  if (target.request().correct_aspect) {
    shrink_rows(in, target, p);
    return;
  }
  PictureEnd end;
  end.in_place = true;
  end.picture = p;
  target.end(end);
}

}  // namespace

PictureProblem decode_cut(ByteSource& source, PictureTarget& target) {
  return read_until_stopped([&] { read_cut(source, target); });
}

}  // namespace kalmosa
