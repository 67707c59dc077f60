// Packing of one character raster into its PK character record: repeated rows, the run
// list, the choice of dyn_f from a one-pass cost estimate (or a raw bitmap), the record
// header in the smallest form that fits, the packed data, and the check that the record
// is as long as its header says.
#include "fonts/pk_packing.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <vector>

#include "fonts/font_work.hpp"
#include "run/run.hpp"
#include "run/stops.hpp"
#include "fonts/pk_runs.hpp"
#include "fonts/pk_writer.hpp"

namespace kalmosa {

namespace {

// The pack_work array holds, in 16-bit words: the white and the black pattern row (S words
// each), one entry per raster row (repeat marks, then repeat counts) and a closing 0,
// then the run list. A list whose end would pass word 32760 makes the character a raw
// bitmap, so the choice between packed and raw depends on where the list starts.
constexpr std::size_t kListLimit = kFontBufferBytes / 2 - 1;

constexpr int kRawBitmap = 14;
// The tfm field of the short record forms has three bytes.
constexpr std::int32_t kLargestShortTfm = 0xFFFFFF;
// The packet length of a short record form counts the bytes after the code: the header
// fields (8 bytes in the short form, 13 in the extended one) and the raster. It has 2 + 8
// bits in the short form and 2 + 16 bits in the extended one, whose flag values 4 to 6
// leave it at most 2FFFFh (7 means the long form).
constexpr int kShortHeaderBytes = 8;
constexpr int kExtendedHeaderBytes = 13;
constexpr int kLargestShortRaster = 0x3FF - kShortHeaderBytes;         // 1015
constexpr int kLargestExtendedRaster = 0x2FFFF - kExtendedHeaderBytes;  // 196594

// Runs above 32767 do not fit a list word; they go into this table and the list holds
// a reference to them. A run has at least 32768 pixels, and a raster in the 65522-byte
// raster_buffer has fewer than 16 * 32768 pixels, so 20 entries never run out (a full
// table would still only make the character a raw bitmap).
constexpr int kLongCountCapacity = 20;
constexpr std::int32_t kLongestListedRun = 32767;
// List words from -32768 up refer to the long-count table; repeat counts stay above,
// since a raster row takes at least 4 bytes and the row entries must fit the array.
constexpr std::int32_t kLongReference = std::numeric_limits<std::int16_t>::min();

struct RunList {
  std::uint16_t* words = nullptr;  // the pack_work array
  std::size_t start = 0;           // first word of the list
  std::size_t end = 0;             // word after the last entry
  std::size_t limit = kListLimit;  // words the list may take up to, closing words included
  bool too_long = false;
  std::array<std::int32_t, kLongCountCapacity> long_counts{};
  int long_count_used = 0;

  std::int32_t at(std::size_t position) const {
    std::int32_t value = static_cast<std::int16_t>(words[position]);
    if (value < kLongReference + kLongCountCapacity) return long_counts[value - kLongReference];
    return value;
  }

  // Appends a run length; false when the list has become too long.
  bool append_run(std::int32_t count) {
    if (count > kLongestListedRun) {
      if (long_count_used == kLongCountCapacity) return !(too_long = true);
      long_counts[long_count_used] = count;
      words[end++] = static_cast<std::uint16_t>(kLongReference + long_count_used++);
    } else {
      words[end++] = static_cast<std::uint16_t>(count);
    }
    if (end + 1 > limit) too_long = true;
    return !too_long;
  }

  // A repeat count follows a run length that left room for it.
  void append_repeat(std::int32_t repeat) { words[end++] = static_cast<std::uint16_t>(-repeat); }
};

struct CharacterRaster {
  const std::uint8_t* data = nullptr;  // the first raster row
  std::int64_t width = 0;              // W, pixels of a row
  std::int64_t height = 0;             // H, rows
  std::int64_t stride = 0;             // S, bytes of a stored row
  std::int64_t used_bytes = 0;         // B, bytes that hold the W pixels

  const std::uint8_t* row(std::int64_t i) const { return data + i * stride; }
};

// The pixels row by row as alternating runs, starting with white, each repeat count
// standing after the first run length that ends in (or at the start of) its row.
void build_run_list(const CharacterRaster& r, const std::uint16_t* entries, RunList& list) {
  int colour = 0;
  std::int32_t count = 0;
  std::int32_t pending_repeat = 0;
  const std::int64_t last_byte = r.used_bytes - 1;
  const int last_bits = static_cast<int>(r.width - 8 * last_byte);
  for (std::int64_t e = 0; e < r.height;) {
    const std::int32_t repeat = entries[e];
    if (repeat > 0) pending_repeat = repeat;
    const std::uint8_t* row = r.row(e + repeat);
    e += repeat + 1;
    for (std::int64_t b = 0; b <= last_byte; ++b) {
      const int bits = b < last_byte ? 8 : last_bits;
      // The pixels of the byte not yet counted stand at its top; the run of the current
      // colour there is counted at once.
      std::uint8_t value = row[b];
      for (int k = 0; k < bits;) {
        const int same = std::min(colour != 0 ? std::countl_one(value) : std::countl_zero(value), bits - k);
        count += same;
        k += same;
        if (k == bits) break;
        if (!list.append_run(count)) return;
        count = 1;
        colour ^= 1;
        if (pending_repeat > 0) {
          list.append_repeat(pending_repeat);
          pending_repeat = 0;
        }
        value = static_cast<std::uint8_t>(value << (same + 1));
        ++k;
      }
    }
  }
  if (!list.append_run(count)) return;
  // Every row with a repeat count holds both colours, so its count has been placed by
  // now; this only keeps the closing words inside the array whatever happens.
  if (pending_repeat > 0) list.append_repeat(pending_repeat);
  if (list.end + 2 > list.limit + 1) {
    list.too_long = true;
    return;
  }
  list.words[list.end++] = 0;
  list.words[list.end++] = 0;
}

// dvipdfmx and xdvipdfmx draw a raw bitmap as if each of its rows began on a byte, so a
// character whose rows are not whole bytes is always packed, whatever that costs; only
// there does the raw bitmap not win a tie or a list too long for the work array.
bool may_store_raw(const CharacterRaster& r) { return r.width % 8 == 0; }

struct PackChoice {
  int dyn_f = kRawBitmap;
  std::int64_t size = 0;  // bytes of raster data
};

// The cheapest dyn_f from the cost at dyn_f 0 and its changes; a tie goes to the larger.
PackChoice choose_packing(const RunCensus& census) {
  std::int64_t comp = census.cost;
  PackChoice choice{0, 0};
  std::int64_t best = comp;
  for (int i = 1; i <= 13; ++i) {
    comp += census.change[i];
    if (comp <= best) {
      best = comp;
      choice.dyn_f = i;
    }
  }
  choice.size = (best + 1) / 2;
  return choice;
}

// A field of one or two bytes: the low bits of the value.
void put_pk_field(RunState& run, FontWork& fw, std::uint32_t value, int bytes) {
  if (bytes == 1)
    put_pk_byte(run, fw, value);
  else
    put_pk_half(run, fw, value);
}

// Puts the record header in the smallest form that fits; returns the position where the
// record must end.
std::size_t put_record_header(RunState& run, FontWork& fw, int font, int code, const CharacterRaster& r,
                              const PackChoice& choice, bool first_black) {
  const std::int32_t tfm = fw.layout.tfm_width[FontLayout::index(font, code)];
  const std::uint32_t width = static_cast<std::uint32_t>(r.width);
  const std::uint32_t height = static_cast<std::uint32_t>(r.height);
  const std::uint32_t size = static_cast<std::uint32_t>(choice.size);
  std::uint32_t flag = static_cast<std::uint32_t>(choice.dyn_f) * 16 + (first_black ? 8 : 0);

  if (tfm > kLargestShortTfm || tfm < 0 || choice.size > kLargestExtendedRaster) {
    const std::uint32_t pl = size + 28;
    put_pk_byte(run, fw, flag + 7);
    put_pk_word(run, fw, pl);
    put_pk_word(run, fw, static_cast<std::uint32_t>(code));
    const std::size_t after_code = fw.pk.position;
    put_pk_word(run, fw, static_cast<std::uint32_t>(tfm));
    put_pk_word(run, fw, width * kPkPixelUnit);  // dx
    put_pk_word(run, fw, 0);               // dy
    put_pk_word(run, fw, width);
    put_pk_word(run, fw, height);
    put_pk_word(run, fw, 0);  // hoff
    put_pk_word(run, fw, height);  // voff: the reference point lies below the bottom row
    return after_code + pl;
  }
  // The two short forms differ only in the width of the pl, dm, W, H, hoff and voff fields.
  const bool one_byte = r.width <= 255 && r.height <= 127 && choice.size <= kLargestShortRaster;
  const int field = one_byte ? 1 : 2;
  const std::uint32_t pl = size + (one_byte ? kShortHeaderBytes : kExtendedHeaderBytes);
  put_pk_byte(run, fw, one_byte ? flag + pl / 256 : flag + 4 + pl / 65536);
  put_pk_field(run, fw, pl, field);
  put_pk_byte(run, fw, static_cast<std::uint32_t>(code));
  const std::size_t after_code = fw.pk.position;
  put_pk_three(run, fw, static_cast<std::uint32_t>(tfm));
  put_pk_field(run, fw, width, field);  // dm
  put_pk_field(run, fw, width, field);
  put_pk_field(run, fw, height, field);
  put_pk_field(run, fw, 0, field);
  put_pk_field(run, fw, height, field);
  return after_code + pl;
}

void put_packed_list(RunState& run, FontWork& fw, const RunList& list, std::size_t first, int dyn_f) {
  fw.pk.nybble_pending = false;
  for (std::size_t p = first;; ++p) {
    const std::int32_t j = list.at(p);
    if (j == 0) break;
    put_run_entry(run, fw, j, dyn_f);
  }
  if (fw.pk.nybble_pending) put_nybble(run, fw, 0);
}

// The rows one after the other as a single bit stream, the last byte filled with zeros.
void put_raw_bitmap(RunState&, FontWork& fw, const CharacterRaster& r) {
  const std::size_t size = static_cast<std::size_t>((r.width * r.height + 7) / 8);
  std::vector<std::uint8_t>& buffer = fw.pk_output_buffer;
  if (fw.pk.position + size > buffer.size()) buffer.resize(fw.pk.position + size);
  copy_raw_bitmap(RasterView{r.data, r.width, r.height, r.stride}, buffer.data() + fw.pk.position);
  fw.pk.position += size;
}

}  // namespace

void put_run_entry(RunState& run, FontWork& fw, std::int32_t entry, int dyn_f) {
  std::int32_t j = entry;
  if (j == -1) {
    put_nybble(run, fw, 15);
    return;
  }
  if (j < 0) {
    put_nybble(run, fw, 14);
    j = -j;
  }
  const std::int32_t max2 = 208 - 15 * dyn_f;
  if (j <= dyn_f) {
    put_nybble(run, fw, static_cast<unsigned>(j));
  } else if (j <= max2) {
    j -= dyn_f + 1;
    put_nybble(run, fw, static_cast<unsigned>(j / 16 + dyn_f + 1));
    put_nybble(run, fw, static_cast<unsigned>(j % 16));
  } else {
    j = j - max2 + 15;
    std::int32_t k = 1;
    while (k <= j / 16) {
      k *= 16;
      put_nybble(run, fw, 0);
    }
    for (; k > 0; k /= 16) {
      put_nybble(run, fw, static_cast<unsigned>(j / k));
      j %= k;
    }
  }
}

void pack_character(RunState& run, FontWork& fw, int font, int code) {
  CharacterRaster r;
  r.width = fw.layout.width(font, code);
  r.height = static_cast<std::int64_t>(fw.layout.height(font, code)) - fw.layout.blank_top(font, code);
  r.stride = (r.width + 31) / 32 * 4;
  r.used_bytes = (r.width + 7) / 8;
  const std::int64_t offset = fw.raster.raster_offset[code];
  if (r.height < 0 || offset + r.stride * r.height > static_cast<std::int64_t>(fw.raster_buffer.size()))
    refuse(run, "kalmosa: character ", code, " of font ", kUpperFontLetters[font], " lies outside the raster buffer");
  r.data = fw.raster_buffer.data() + offset;

  run.console.say(static_cast<char>(code), ' ');

  const std::int64_t pixels = r.width * r.height;
  const std::int64_t raw_size = (pixels + 7) / 8;
  const bool raw_allowed = may_store_raw(r) || pixels == 0;
  const bool first_black = pixels > 0 && (r.data[0] & 0x80) != 0;

  RunList list;
  list.start = static_cast<std::size_t>(2 * r.stride + r.height + 1);
  list.end = list.start;
  PackChoice choice{kRawBitmap, raw_size};
  if (pixels > 0 && (list.start + 2 <= kListLimit || !raw_allowed)) {
    if (list.start + 2 > fw.pack_work.size()) fw.pack_work.resize(list.start + 2);
    std::uint16_t* entries = fw.pack_work.data() + 2 * r.stride;
    // The list is counted first and built only when packing beats the raw bitmap; a
    // list that would not fit the work array makes a raw bitmap.
    // Beyond 2 * raw_size + 1 entries (the first run may be empty and free) even the
    // cheapest dyn_f costs more than the raw bitmap, so the count can stop there: a
    // character with more colour changes than that (a halftoned photograph's mostly) is
    // raw before its runs are counted. A character that must be packed is counted in
    // full: its list may be longer than raw.
    const RasterView view{r.data, r.width, r.height, r.stride};
    RunCensus census;
    if (!raw_allowed) {
      find_repeated_rows(view, entries);
      take_run_census(view, entries, census, std::numeric_limits<std::int64_t>::max());
    } else {
      const std::int64_t entry_limit = 2 * raw_size + 1;
      if (count_list_entries(view, entry_limit) > entry_limit) {
        census.stopped = true;
      } else {
        find_repeated_rows(view, entries);
        take_run_census(view, entries, census, entry_limit);
      }
    }
    const std::size_t needed = list.start + static_cast<std::size_t>(census.entries) + 1;
    if (!raw_allowed && needed > list.limit) {
      // A list the work array cannot hold: the array grows for this character.
      list.limit = needed;
      if (list.limit + 1 > fw.pack_work.size()) fw.pack_work.resize(list.limit + 1);
    }
    const bool fits = !census.stopped && census.long_runs <= kLongCountCapacity && needed <= list.limit;
    if (fits) {
      const PackChoice packed = choose_packing(census);
      if (packed.size <= raw_size || !raw_allowed) {
        list.words = fw.pack_work.data();
        build_run_list(r, list.words + 2 * r.stride, list);
        if (!list.too_long) choice = packed;
      }
    }
  }

  // A raw bitmap has no runs; its flag says nothing of a first black pixel, as dvipdfmx
  // expects.
  const bool packed = choice.dyn_f < kRawBitmap;
  const std::size_t predicted_end = put_record_header(run, fw, font, code, r, choice, packed && first_black);
  if (packed)
    put_packed_list(run, fw, list, list.start + (first_black ? 1 : 0), choice.dyn_f);
  else
    put_raw_bitmap(run, fw, r);

  if (fw.pk.position != predicted_end) {
    run.console.diagln("Bad predicted character length: character ", code);
    refuse(run, "pred: ", predicted_end, "loc: ", fw.pk.position);
  }
}

}  // namespace kalmosa
