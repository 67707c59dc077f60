// The run-length records of a CUT file, one a row: the samples of a record and the length of
// the next one, which the last two bytes read with it give. The CUT reader decodes them when
// it shrinks a picture, the later stages when they read one in place.
#pragma once

#include <cstdint>
#include <string>

#include "run/row_buffer.hpp"

namespace kalmosa {

// A record is read whole, with the next one's length word, into a row buffer.
inline constexpr std::int32_t kLongestCutRecord = kRowBufferBytes;

inline std::string cut_record_too_long_refusal() {
  return "kalmosa: CUT record longer than " + std::to_string(kLongestCutRecord) + " bytes, file not processable";
}

// Where the decoding of a record stands.
struct CutRecordPlace {
  std::uint16_t sample_pos = 0;  // the next byte of the record
  std::uint8_t run_count = 0;    // samples left of the packet; 128 and up: of a repeated byte
};

// The next sample of the record of `length` bytes at `record`; bytes beyond it read as 0. A
// count byte with its top bit set repeats the byte after it (count AND 0x7F) times; a lower
// count is followed by that many literal samples.
inline std::uint8_t next_cut_sample(const std::uint8_t* record, std::int32_t length, CutRecordPlace& at) {
  auto byte = [&](std::uint32_t index) { return index < static_cast<std::uint32_t>(length) ? record[index] : 0; };
  if ((at.run_count & 0x7F) == 0) {
    if (at.run_count == 128) ++at.sample_pos;
    at.run_count = byte(at.sample_pos);
    ++at.sample_pos;
  }
  const std::uint8_t v = byte(at.sample_pos);
  if (at.run_count < 128) ++at.sample_pos;
  --at.run_count;
  return v;
}

// The length of the block to read after a record of `length` bytes was read with the next
// record's length word at its end: that word plus the word itself.
inline std::int32_t next_cut_record_length(const std::uint8_t* record, std::int32_t length) {
  const std::uint32_t low = length >= 2 ? record[length - 2] : 0;
  const std::uint32_t high = length >= 1 ? record[length - 1] : 0;
  return static_cast<std::int32_t>(low + 256 * high + 2);
}

}  // namespace kalmosa
