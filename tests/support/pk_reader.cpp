/*
 * Decodes PK font files into glyphs with rows of '*' and '.', and parses the text listing of
 * pktype into the same kind of rows, so that two independent readings of a font can be compared.
 * For a PK file, a byte source walks the preamble, the characters and the specials, while a raster
 * decoder reads each character's packet with a position of its own. It is strict on purpose: wrong
 * lengths, nonzero padding or bytes other than no-ops after the postamble throw an error that
 * gives the file offset.
 */
#include "support/pk_reader.hpp"

#include <regex>
#include <sstream>
#include <stdexcept>

#include "support/test_support.hpp"

namespace kalmosa::testing {

namespace {

[[noreturn]] void fault(std::size_t offset, const std::string& what) {
  throw std::runtime_error("PK file, offset " + std::to_string(offset) + ": " + what);
}

// Reads big-endian numbers from a byte vector that it refers to but does not own, so the vector
// must outlive it.
class ByteSource {
 public:
  explicit ByteSource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  std::size_t position() const { return pos_; }
  bool at_end() const { return pos_ >= bytes_.size(); }

  std::uint32_t unsigned_number(int n) {
    // The first test matters after move_to(), which accepts any offset: without it the subtraction
    // would wrap round and the read would run past the vector.
    if (pos_ > bytes_.size() || bytes_.size() - pos_ < static_cast<std::size_t>(n)) fault(pos_, "file ends early");
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | bytes_[pos_++];
    return v;
  }
  std::int32_t signed_number(int n) {
    std::uint32_t v = unsigned_number(n);
    // Extends the sign of a short number: the single byte 0xFE becomes 0xFFFFFFFE, which is -2.
    // Four bytes need no extension, and a shift by 32 would be undefined.
    if (n < 4 && (v & (1u << (8 * n - 1))) != 0) v |= ~0u << (8 * n);
    return static_cast<std::int32_t>(v);
  }
  void skip(std::uint64_t n) {
    if (pos_ > bytes_.size() || n > bytes_.size() - pos_) fault(pos_, "file ends early");
    pos_ += n;
  }
  // Leaves the position alone, so the raster decoder can read while the source stays at the start
  // of the raster.
  std::uint8_t byte_at(std::size_t offset) const {
    if (offset >= bytes_.size()) fault(offset, "raster runs past the end of the file");
    return bytes_[offset];
  }
  void move_to(std::size_t offset) { pos_ = offset; }

 private:
  const std::vector<std::uint8_t>& bytes_;
  std::size_t pos_ = 0;
};

// Reads the raster data of one character, between `start` and `end` of the file.
class RasterDecoder {
 public:
  RasterDecoder(const ByteSource& source, std::size_t start, std::size_t end, PkGlyph& glyph)
      : source_(source), next_(start), end_(end), glyph_(glyph) {}

  // Bits run from the highest to the lowest of each byte and go on from row to row without
  // padding. A 3 x 3 character takes 9 bits, hence 2 bytes, and the 7 bits left over in the second
  // must be 0.
  void raw() {
    glyph_.rows.assign(glyph_.height, std::string(glyph_.width, '.'));
    std::uint64_t bit = 0;
    for (auto& row : glyph_.rows)
      for (char& pixel : row) {
        std::size_t offset = next_ + bit / 8;
        if (offset >= end_) fault(offset, "raw bitmap runs past its packet");
        if ((source_.byte_at(offset) >> (7 - bit % 8)) & 1) pixel = '*';
        ++bit;
      }
    std::uint64_t used = (bit + 7) / 8;
    if (next_ + used != end_) fault(next_ + used, "raw bitmap does not end with its packet");
    if (bit % 8 != 0 && (source_.byte_at(next_ + used - 1) & ((1u << (8 - bit % 8)) - 1)) != 0)
      fault(next_ + used - 1, "raw bitmap padding is not zero");
  }

  // Runs of black and white alternate and may cross row ends: in a character 4 wide, a run of 6
  // completes one row and puts 2 pixels in the next. The packet must end exactly where the last
  // row is full.
  void packed() {
    const std::uint32_t w = glyph_.width;
    std::int64_t rows_left = glyph_.height;
    std::string row;
    bool black = glyph_.first_black;
    // No run could fill a row of width 0, so none is read, rows stays empty and the checks below
    // then demand an empty packet.
    if (w == 0) rows_left = 0;
    while (rows_left > 0) {
      // This call may also set repeat_, when a repeat count stands before the run. It applies to
      // the row that is completed next.
      std::int64_t count = packed_number();
      glyph_.runs.push_back(count);
      while (count > 0) {
        std::int64_t take = std::min<std::int64_t>(count, w - row.size());
        row.append(static_cast<std::size_t>(take), black ? '*' : '.');
        count -= take;
        if (row.size() == w) {
          // The row itself and its repeats: a repeat count of 2 gives three equal rows.
          for (std::int64_t i = 0; i <= repeat_; ++i) glyph_.rows.push_back(row);
          rows_left -= repeat_ + 1;
          repeat_ = 0;
          row.clear();
          if (rows_left < 0) fault(next_, "repeat count goes past the last row");
          if (rows_left == 0 && count > 0) fault(next_, "run goes past the last row");
        }
      }
      black = !black;
    }
    if (repeat_ != 0) fault(next_, "repeat count without a row to repeat");
    if (next_ != end_) fault(next_, "packed data does not end with its packet");
    // An odd number of nybbles leaves the low half of the last byte unused, and it must be 0.
    if (half_ && (held_ & 0x0F) != 0) fault(next_, "last nybble of the packed data is not zero");
  }

 private:
  // Gives the high half of a byte first and holds the byte until the low half is asked for.
  unsigned nybble() {
    if (half_) {
      half_ = false;
      return held_ & 0x0F;
    }
    if (next_ >= end_) fault(next_, "packed data runs past its packet");
    held_ = source_.byte_at(next_++);
    half_ = true;
    return held_ >> 4;
  }

  // Returns the next run length and takes in a repeat count on the way. Up to dyn_f the nybble is
  // the length itself; from there to 13 it combines with a second one. With dyn_f 10, nybbles 12
  // and 3 give (12 - 10 - 1) * 16 + 3 + 11 = 30.
  std::int64_t packed_number() {
    const int dyn_f = glyph_.dyn_f;
    unsigned i = nybble();
    if (i == 0) {
      int zeros = 0;
      unsigned j;
      do {
        j = nybble();
        ++zeros;
      } while (j == 0);
      // As many nybbles follow the first nonzero one as there were zeros before it.
      std::int64_t value = j;
      while (zeros-- > 0) {
        value = value * 16 + nybble();
        // Stops a long string of zeros from overflowing the 64-bit value.
        if (value > (std::int64_t{1} << 40)) fault(next_, "packed number too large");
      }
      // Continues where the two-nybble form ends. With dyn_f 10 that form reaches 58, and the
      // smallest value here, 16, gives 16 - 15 + 48 + 10 = 59.
      return value - 15 + (13 - dyn_f) * 16 + dyn_f;
    }
    if (static_cast<int>(i) <= dyn_f) return i;
    if (i < 14) return (static_cast<std::int64_t>(i) - dyn_f - 1) * 16 + nybble() + dyn_f + 1;
    // Refuses a repeat count inside another one, and a second one before the row of the first is
    // complete.
    if (in_repeat_ || repeat_ != 0) fault(next_, "second repeat count for a row");
    in_repeat_ = true;
    std::int64_t repeat = 1;
    // Nybble 14 is followed by the count; nybble 15 stands for a count of 1.
    if (i == 14) repeat = packed_number();
    in_repeat_ = false;
    if (repeat < 1) fault(next_, "repeat count below 1");
    repeat_ = repeat;
    // Negative in the list, to tell it from a run. The run that it precedes is added afterwards by
    // packed().
    glyph_.runs.push_back(-repeat);
    return packed_number();
  }

  const ByteSource& source_;
  std::size_t next_;
  std::size_t end_;
  PkGlyph& glyph_;
  std::uint8_t held_ = 0;
  bool half_ = false;
  bool in_repeat_ = false;
  // Extra copies owed to the row being filled; 0 when there are none.
  std::int64_t repeat_ = 0;
};

// Expects the flag byte to have been read already, which is why the record begins one byte back.
// Bits 0 to 2 choose the form: 0 to 3 short, 4 to 6 extended short, 7 long.
PkGlyph read_character(ByteSource& in, int flag) {
  PkGlyph g;
  g.record_offset = in.position() - 1;
  g.flag = flag;
  g.dyn_f = flag >> 4;
  g.first_black = (flag & 8) != 0;
  if (g.dyn_f == 15) fault(g.record_offset, "dyn_f 15");
  std::size_t packet_end = 0;
  if ((flag & 7) < 7) {
    // The two short forms differ in the width of their fields and of the pl's top bits.
    const bool one_byte = (flag & 7) < 4;
    const int n = one_byte ? 1 : 2;
    g.form = one_byte ? PkForm::short_form : PkForm::extended_short;
    // The low two flag bits are the top of the length: in the short form, 2 with a length byte of
    // 16 gives 2 * 256 + 16 = 528.
    g.packet_length = (flag & 3) * (one_byte ? 256u : 65536u) + in.unsigned_number(n);
    g.code = in.unsigned_number(1);
    // The length counts from the byte after the character code, so it covers the metrics below as
    // well as the raster.
    packet_end = in.position() + g.packet_length;
    g.tfm_width = static_cast<std::int32_t>(in.unsigned_number(3));
    // The short forms give whole pixels; the factor 65536 brings them to the scale of dx in the
    // long form.
    g.dx = static_cast<std::int32_t>(in.unsigned_number(n) * 65536);
    g.width = in.unsigned_number(n);
    g.height = in.unsigned_number(n);
    g.hoff = in.signed_number(n);
    g.voff = in.signed_number(n);
  } else {
    g.form = PkForm::long_form;
    g.packet_length = in.unsigned_number(4);
    g.code = in.unsigned_number(4);
    packet_end = in.position() + g.packet_length;
    g.tfm_width = in.signed_number(4);
    g.dx = in.signed_number(4);
    g.dy = in.signed_number(4);
    g.width = in.unsigned_number(4);
    g.height = in.unsigned_number(4);
    g.hoff = in.signed_number(4);
    g.voff = in.signed_number(4);
  }
  if (packet_end < in.position()) fault(g.record_offset, "packet shorter than its header");
  // Checked before decoding, so that a damaged header cannot ask for a huge bitmap; the product is
  // taken in 64 bits to keep it from wrapping.
  if (static_cast<std::uint64_t>(g.width) * g.height > (std::uint64_t{1} << 26))
    fault(g.record_offset, "character too large");
  g.raster_bytes = packet_end - in.position();
  RasterDecoder decoder(in, in.position(), packet_end, g);
  if (g.dyn_f == 14)
    decoder.raw();
  else
    decoder.packed();
  // The decoder never moves the source, so it is placed at the next record here.
  in.move_to(packet_end);
  return g;
}

}  // namespace

const PkGlyph& PkFont::glyph(std::uint32_t code) const {
  for (const PkGlyph& g : glyphs)
    if (g.code == code) return g;
  throw std::runtime_error("PK font has no character " + std::to_string(code));
}

PkFont read_pk(const std::vector<std::uint8_t>& bytes) {
  ByteSource in(bytes);
  PkFont font;
  font.file_size = bytes.size();
  if (in.unsigned_number(1) != 247) fault(0, "no preamble");
  if (in.unsigned_number(1) != 89) fault(1, "id is not 89");
  std::uint32_t k = in.unsigned_number(1);
  for (std::uint32_t i = 0; i < k; ++i) font.comment += static_cast<char>(in.unsigned_number(1));
  font.design_size = in.signed_number(4);
  font.checksum = in.signed_number(4);
  font.hppp = in.signed_number(4);
  font.vppp = in.signed_number(4);
  for (;;) {
    std::size_t at = in.position();
    int command = static_cast<int>(in.unsigned_number(1));
    // Values below 240 are the flag bytes of characters; commands begin at 240.
    if (command < 240) {
      font.glyphs.push_back(read_character(in, command));
    } else if (command <= 243) {
      // Command 240 has a length of one byte, 243 one of four; the text of the special is passed
      // over.
      in.skip(in.unsigned_number(command - 239));  // xxx1 .. xxx4
    } else if (command == 244) {
      in.skip(4);  // yyy
    } else if (command == 246) {
      // no-op
    } else if (command == 245) {
      font.postamble_offset = at;
      break;
    } else {
      fault(at, "undefined command " + std::to_string(command));
    }
  }
  while (!in.at_end()) {
    std::size_t at = in.position();
    if (in.unsigned_number(1) != 246) fault(at, "byte after the postamble is not a no-op");
    ++font.trailing_no_ops;
  }
  return font;
}

PkFont read_pk_file(const std::string& path) { return read_pk(read_file(path)); }

namespace {

// Fills the rows of a packed character from pktype's run counts.
void decode_pktype_runs(const std::string& tokens, std::size_t width, std::size_t height, PktypeGlyph& g) {
  // A bare number is a black run, one in round brackets a white run, and one in square brackets a
  // repeat count for the row completed next. With width 4, "(3)5" gives "...*" and "****".
  std::string row;
  std::int64_t repeat = 0;
  for (std::size_t i = 0; i < tokens.size();) {
    const char c = tokens[i];
    if (c == ' ' || c == '\n') {
      ++i;
      continue;
    }
    const bool white = c == '(';
    const bool bracket = c == '[';
    if (white || bracket) ++i;
    std::size_t end = i;
    while (end < tokens.size() && std::isdigit(static_cast<unsigned char>(tokens[end]))) ++end;
    if (end == i) throw std::runtime_error("pktype listing: unexpected '" + std::string(1, tokens[i]) + "'");
    std::int64_t n = std::stoll(tokens.substr(i, end - i));
    i = end + ((white || bracket) ? 1 : 0);
    if (bracket) {
      repeat = n;
      continue;
    }
    while (n > 0) {
      std::int64_t take = std::min<std::int64_t>(n, static_cast<std::int64_t>(width - row.size()));
      row.append(static_cast<std::size_t>(take), white ? '.' : '*');
      n -= take;
      if (row.size() == width) {
        for (std::int64_t k = 0; k <= repeat; ++k) g.rows.push_back(row);
        repeat = 0;
        row.clear();
      }
    }
  }
  // The runs must give exactly the stated height and end on a full row.
  if (g.rows.size() != height || !row.empty())
    throw std::runtime_error("pktype listing: runs of character " + std::to_string(g.code) + " do not fill it");
}

}  // namespace

// Goes through the listing line by line. Run counts may cover several lines, so they are collected
// and decoded when the next header, the postamble or the end of the text closes the character.
std::vector<PktypeGlyph> read_pktype_listing(const std::string& listing) {
  static const std::regex header(R"(^\d+:\s+Flag byte = \d+\s+Character = (\d+)\s)");
  static const std::regex packing(R"(Dynamic packing variable = (\d+))");
  static const std::regex size(R"(Height = (\d+)\s+Width = (\d+))");
  std::vector<PktypeGlyph> glyphs;
  std::istringstream in(listing);
  std::string line, runs;
  std::size_t width = 0, height = 0;
  bool in_raster = false;
  auto close_glyph = [&] {
    if (in_raster && glyphs.back().dyn_f < 14) decode_pktype_runs(runs, width, height, glyphs.back());
    in_raster = false;
    runs.clear();
  };
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_search(line, m, header)) {
      close_glyph();
      glyphs.push_back({static_cast<std::uint32_t>(std::stoul(m[1])), 0, {}});
    } else if (std::regex_search(line, m, packing) && !glyphs.empty()) {
      glyphs.back().dyn_f = std::stoi(m[1]);
    } else if (std::regex_search(line, m, size) && !glyphs.empty()) {
      height = std::stoul(m[1]);
      width = std::stoul(m[2]);
      in_raster = true;
    } else if (line.find("Postamble") != std::string::npos) {
      close_glyph();
    } else if (in_raster && glyphs.back().dyn_f == 14) {
      // A bitmap character is listed as a picture, one row a line, after two leading characters.
      glyphs.back().rows.push_back(line.substr(2, width));
    } else if (in_raster) {
      // The line break keeps the last number of one line apart from the first of the next.
      runs += line + "\n";
    }
  }
  // Decodes the last character if no postamble line has closed it; after one, this does nothing.
  close_glyph();
  return glyphs;
}

}  // namespace kalmosa::testing
