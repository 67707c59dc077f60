// A small reader of PK font files for the tests, written from the PK format alone: the
// preamble, the character records in their three forms with packed or raw rasters
// decoded to bitmaps, the specials, the postamble and its padding. Any departure from the
// format throws std::runtime_error with the offset where it was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kalmosa::testing {

enum class PkForm { short_form, extended_short, long_form };

struct PkGlyph {
  std::size_t record_offset = 0;  // file offset of the flag byte
  int flag = 0;
  int dyn_f = 0;                  // 14: raw bitmap
  bool first_black = false;       // bit 3 of the flag
  PkForm form = PkForm::short_form;
  std::uint32_t code = 0;
  std::uint32_t packet_length = 0;  // bytes after the code field
  std::int32_t tfm_width = 0;
  std::int32_t dx = 0;  // scaled pixels (the short forms' dm times 65536)
  std::int32_t dy = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t hoff = 0;
  std::int32_t voff = 0;
  std::size_t raster_bytes = 0;  // bytes of raster data in the record
  // The packed numbers in the order they were read: run lengths as they are, repeat
  // counts as their negative. Empty for a raw bitmap.
  std::vector<std::int64_t> runs;
  std::vector<std::string> rows;  // '*' black, '.' white, top row first
};

struct PkFont {
  std::string comment;
  std::int32_t design_size = 0;
  std::int32_t checksum = 0;
  std::int32_t hppp = 0;
  std::int32_t vppp = 0;
  std::vector<PkGlyph> glyphs;  // in file order
  std::size_t postamble_offset = 0;
  std::size_t trailing_no_ops = 0;  // 246 bytes after the postamble
  std::size_t file_size = 0;

  // The glyph of a code; throws when the font has none.
  const PkGlyph& glyph(std::uint32_t code) const;
};

PkFont read_pk(const std::vector<std::uint8_t>& bytes);
PkFont read_pk_file(const std::string& path);

// The characters as pktype lists them: raw ones drawn in '*' and '.', packed ones as run
// counts (white in parentheses, repeat counts in brackets), turned back into bitmaps. A
// second decoder of the same file, for cross-checks. netpbm's pktopbm cannot serve: the
// Debian 12 build drops the first row of every character (of METAFONT's fonts too).
struct PktypeGlyph {
  std::uint32_t code = 0;
  int dyn_f = 0;
  std::vector<std::string> rows;
};
std::vector<PktypeGlyph> read_pktype_listing(const std::string& listing);

}  // namespace kalmosa::testing
