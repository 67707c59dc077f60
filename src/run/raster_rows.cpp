/*
 * Loads one row or record at a time into run.input_buffer and unpacks its samples, either singly
 * with read_sample or in bulk with take_row_samples. start_raster_rows comes first, then
 * read_raster_row for each row; between two CUT records next_record_length must run while the old
 * record is still in the buffer. The place within a row is kept in run.samples, where sample_pos
 * counts bits for packed rows and bytes for CUT records.
 */
#include "run/raster_rows.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "run/cut_records.hpp"
#include "run/stops.hpp"

namespace kalmosa {

namespace {

std::uint8_t row_byte(const RunState& run, std::uint32_t index) {
  // The bound is the number of bytes really read, not the buffer's size, so leftovers of a longer
  // row are not taken for samples.
  return index < static_cast<std::uint32_t>(run.samples.row_length) ? run.input_buffer[index] : 0;
}

// Every byte value spread into its 8 / Bits samples, one byte each, in the order they are
// stored.
template <int Bits>
constexpr auto spread_table() {
  constexpr int kSamples = 8 / Bits;
  std::array<std::array<std::uint8_t, kSamples>, 256> table{};
  // The leftmost bits come first: with Bits = 2 the byte 0xB4 (10 11 01 00) becomes 2, 3, 1, 0.
  for (int v = 0; v < 256; ++v)
    for (int k = 0; k < kSamples; ++k)
      table[v][k] = static_cast<std::uint8_t>((v >> (8 - Bits * (k + 1))) & ((1 << Bits) - 1));
  return table;
}

// Samples of 1, 2 or 4 bits: each byte spread through the table.
template <int Bits>
void spread_samples(const std::uint8_t* row, int length, std::uint8_t* out, int count) {
  constexpr int kSamples = 8 / Bits;
  static constexpr auto kSpread = spread_table<Bits>();
  // Limited by count as well as length, so a full copy never runs past the end of out; the loop
  // below adds a partly used last byte and zeros past the row.
  const int whole = std::min(count / kSamples, length);
  for (int b = 0; b < whole; ++b) std::memcpy(out + b * kSamples, kSpread[row[b]].data(), kSamples);
  for (int i = whole * kSamples; i < count; ++i) {
    const int b = i / kSamples;
    out[i] = b < length ? kSpread[row[b]][i % kSamples] : 0;
  }
}

// Samples of any width up to 8 bits: sample i is the x bits from bit i·x on; eight
// samples at a time from one 64-bit load where the row holds eight more bytes.
void unpack_samples(const std::uint8_t* row, int length, unsigned x, std::uint8_t* out, int count) {
  const unsigned mask = (1u << x) - 1;
  int i = 0;
  // The load takes 8 bytes though only x of them are used, hence the test: with x = 3 the second
  // group starts at byte 3 and needs a row of at least 11 bytes.
  for (; i + 8 <= count && (i / 8) * static_cast<int>(x) + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, row + (i / 8) * x, 8);
    // Puts the row's first byte at the top of the word, so that the shifts below count from the
    // first stored bit.
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    for (unsigned k = 0; k < 8; ++k) out[i + k] = static_cast<std::uint8_t>((word >> (64 - x * (k + 1))) & mask);
  }
  auto byte_at = [&](unsigned k) -> unsigned { return k < static_cast<unsigned>(length) ? row[k] : 0; };
  for (unsigned a = static_cast<unsigned>(i) * x; i < count; ++i, a += x) {
    const unsigned k = a >> 3;
    // Two bytes always hold a sample of up to 8 bits. For x = 5 and i = 3, a is 15: bytes 1 and 2
    // form the window, and a shift by 16 - 7 - 5 = 4 brings the sample down.
    const unsigned window = (byte_at(k) << 8) | byte_at(k + 1);
    out[i] = static_cast<std::uint8_t>((window >> (16 - (a & 7) - x)) & mask);
  }
}

void check_record_length(RunState& run, std::int32_t length) {
  if (length > kLongestCutRecord) refuse(run, cut_record_too_long_refusal());
}

}  // namespace

void start_raster_rows(RunState& run) {
  seek_file(run, run.input, run.picture.data_offset);
  if (run.picture.cut_records) {
    // No earlier record carries the first one's length, so it comes from the picture's
    // description.
    run.samples.record_length = run.picture.first_record_length;
    check_record_length(run, run.samples.record_length);
  } else {
    run.samples.record_length = run.picture.row_bytes;
  }
}

void read_raster_row(RunState& run) {
  std::int32_t wanted = run.samples.record_length;
  if (wanted < 0) wanted = 0;
  if (wanted > kRowBufferBytes) wanted = kRowBufferBytes;
  std::size_t count = read_block(run, run.input, run.input_buffer.data(), static_cast<std::size_t>(wanted));
  // After a short read the smaller count also becomes the length asked for next, unless
  // next_record_length sets a new one.
  run.samples.record_length = static_cast<std::int32_t>(count);
  run.samples.row_length = static_cast<std::int32_t>(count);
  reset_sample_reader(run);
}

void next_record_length(RunState& run) {
  run.samples.record_length = next_cut_record_length(run.input_buffer.data(), run.samples.row_length);
  check_record_length(run, run.samples.record_length);
}

void reset_sample_reader(RunState& run) {
  run.samples.sample_pos = 0;
  run.samples.run_count = 0;
}

std::uint8_t read_sample(RunState& run) {
  SampleReader& s = run.samples;
  if (run.picture.cut_records) {
    CutRecordPlace at{s.sample_pos, s.run_count};
    const std::uint8_t v = next_cut_sample(run.input_buffer.data(), s.row_length, at);
    s.sample_pos = at.sample_pos;
    s.run_count = at.run_count;
    return v;
  }
  const unsigned x = static_cast<unsigned>(run.picture.bits_per_sample);
  const std::uint32_t a = s.sample_pos;
  // Counted in bits here; a full buffer of 3000 bytes has 24000, which 16 bits hold.
  s.sample_pos = static_cast<std::uint16_t>(a + x);
  const std::uint32_t e = a + x - 1;
  const unsigned first = row_byte(run, a / 8);
  const unsigned last = row_byte(run, e / 8);
  const unsigned sa = a % 8;
  const unsigned se = (e + 1) % 8;
  unsigned v;
  // Within one byte, the left shift drops the bits before the sample and the right shift those
  // after it; se = 0 means that it ends with the byte.
  if (a / 8 == e / 8) {
    v = ((first << sa) & 0xFF) >> sa;
    if (se > 0) v >>= 8 - se;
  } else {
    // Across two bytes sa - se equals 8 - x. For x = 3 and a = 6, the last two bits of the first
    // byte move up one place and the top bit of the next one fills the gap.
    v = (((first << sa) & 0xFF) >> (sa - se)) | (last >> (8 - se));
  }
  return static_cast<std::uint8_t>(v);
}

// CUT records go on from the sample reader's present place and move it, so reset it first to start
// at the beginning; packed rows are taken from byte 0 and leave it alone.
void take_row_samples(RunState& run, std::uint8_t* out, int count) {
  if (count <= 0) return;
  if (run.picture.cut_records) {
    // The sample reader's own step where a packet starts (or beyond the record), the rest
    // of a packet at once.
    SampleReader& s = run.samples;
    const int length = std::clamp(s.row_length, 0, kRowBufferBytes);
    int i = 0;
    while (i < count) {
      const int left = s.run_count & 0x7F;  // samples still to come from the packet
      if (left != 0) {
        const int k = std::min(left, count - i);
        // A repeated byte: 0x85 has 5 samples left. As k is at most left, the count stops at 128
        // and never turns into a literal one; sample_pos stays on the byte meanwhile.
        if (s.run_count > 128) {
          std::memset(out + i, row_byte(run, s.sample_pos), static_cast<std::size_t>(k));
          s.run_count = static_cast<std::uint8_t>(s.run_count - k);
          i += k;
          continue;
        }
        // Literal samples are copied only if the row holds all k of them; otherwise read_sample
        // takes them one by one.
        if (s.sample_pos + k <= length) {
          std::memcpy(out + i, run.input_buffer.data() + s.sample_pos, static_cast<std::size_t>(k));
          s.sample_pos = static_cast<std::uint16_t>(s.sample_pos + k);
          s.run_count = static_cast<std::uint8_t>(s.run_count - k);
          i += k;
          continue;
        }
      }
      out[i++] = read_sample(run);
    }
    return;
  }
  const std::uint8_t* row = run.input_buffer.data();
  const int length = std::clamp(run.samples.row_length, 0, kRowBufferBytes);
  switch (run.picture.bits_per_sample) {
    case 8: {
      const int present = std::min(length, count);
      std::memcpy(out, row, static_cast<std::size_t>(present));
      std::memset(out + present, 0, static_cast<std::size_t>(count - present));
      return;
    }
    case 4: spread_samples<4>(row, length, out, count); return;
    case 2: spread_samples<2>(row, length, out, count); return;
    case 1: spread_samples<1>(row, length, out, count); return;
    default: unpack_samples(row, length, static_cast<unsigned>(run.picture.bits_per_sample), out, count); return;
  }
}

}  // namespace kalmosa
