// The TIFF reader: files of real encoders read back as their pictures, the directory
// rules (byte orders, strip arrays, an entry across the buffer end), the refusals, and
// cut or broken files that say so.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver/formats.hpp"
#include "readers/tiff_cut_test_support.hpp"

namespace kalmosa::testing {
namespace {

std::string fixture(const std::string& name) { return source_path("tests/fixtures/tiff/" + name); }
// The encoders' files, kept once as seeds of the TIFF fuzz target.
std::string encoded(const std::string& name) { return source_path("fuzz/corpus/tiff/" + name); }

struct EncodedCase {
  const char* file;
  int bits;               // 1: bilevel
  std::int64_t data_offset;
  bool invert;            // photometric interpretation 0
  const char* reference;  // the picture it was made from
};

TEST(TiffReader, EncoderFilesReadAsTheirPictures) {
  const EncodedCase cases[] = {
      {"pillow_bilevel_le.tif", 1, 110, false, "pattern.pbm"},
      {"magick_bilevel_be.tif", 1, 8, false, "pattern.pbm"},
      {"pamtotiff_bilevel_minisblack.tif", 1, 8, false, "pattern.pbm"},
      {"pamtotiff_bilevel_strips_miniswhite.tif", 1, 8, true, "pattern.pbm"},
      {"pillow_grey8_le.tif", 8, 122, false, "pattern.pgm"},
      {"magick_grey8_be_strips.tif", 8, 8, false, "pattern.pgm"},
      {"pamtotiff_grey4_le.tif", 4, 8, false, "pattern16.pgm"},
  };
  for (const EncodedCase& c : cases) {
    SCOPED_TRACE(c.file);
    Fixture f;
    prepare_conversion(f.run, {encoded(c.file)});
    const PictureInfo& p = f.run.picture;
    EXPECT_EQ(p.width, 33);
    EXPECT_EQ(p.rows, 21);
    EXPECT_EQ(p.data_offset, c.data_offset);
    EXPECT_EQ(p.grey, c.bits > 1);
    EXPECT_EQ(p.bits_per_sample, c.bits > 1 ? c.bits : 8);  // a bilevel file keeps the command line's
    EXPECT_EQ(p.invert, c.invert);
    EXPECT_EQ(p.white_bit, c.invert ? 0 : 1);
    EXPECT_EQ(p.white_byte, c.invert ? 0x00 : 0xFF);
    EXPECT_EQ(p.max_grey, 15);
    EXPECT_EQ(f.run.input.path(), encoded(c.file));  // read in place

    const Pnm reference = read_pnm(fixture(c.reference));
    const std::vector<std::uint8_t> samples = raster_samples(f.run, c.bits);
    ASSERT_EQ(samples.size(), reference.samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // A bilevel pixel is black where its bit is not the white bit.
      std::uint8_t got = c.bits == 1 ? samples[i] != p.white_bit : samples[i];
      ASSERT_EQ(got, reference.samples[i]) << "pixel " << i;
    }
  }
}

TEST(TiffReader, AGreyFileGoesOnToHalftoning) {
  ScratchDir dir;
  write_file("pic.tif", read_file(encoded("magick_grey8_be_strips.tif")));
  RunResult result = run_in_process({"pic.tif"});
  EXPECT_NE(result.output.find("Halftone picture required"), std::string::npos) << result.output;
}

// Strip offsets in both orders, as one value, as arrays of 32 and of 16 bits, and as
// two 16-bit offsets held in the entry itself.
TEST(TiffReader, FirstStripFound) {
  struct Case {
    bool big_endian;
    TiffEntry strips;
    std::uint32_t array_at;  // 0: no array
    std::vector<std::uint32_t> array;
    int array_bytes;
    std::int64_t data_offset;
  };
  const Case cases[] = {
      {true, {273, 4, 1, 0x00011170}, 0, {}, 4, 70000},
      {false, {273, 4, 1, 0x00011170}, 0, {}, 4, 70000},
      {true, {273, 4, 3, 200}, 200, {70000, 70002, 70004}, 4, 70000},
      {false, {273, 3, 3, 200}, 200, {300, 302, 304}, 2, 300},
      // Four offsets of either size, in both orders.
      {true, {273, 3, 4, 200}, 200, {300, 302, 304, 306}, 2, 300},
      {false, {273, 3, 4, 200}, 200, {300, 302, 304, 306}, 2, 300},
      {true, {273, 4, 4, 200}, 200, {300, 302, 304, 306}, 4, 300},
      {false, {273, 4, 4, 200}, 200, {300, 302, 304, 306}, 4, 300},
      {true, {273, 3, 2, 0}, 0, {}, 2, 0x0140},  // offsets 320 and 322 in the value field
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.big_endian << " type " << c.strips.type << " count " << c.strips.count);
    ScratchDir dir;
    TiffBytes tiff(c.big_endian);
    tiff.directory(8, {{256, 3, 1, 2}, {257, 3, 1, 3}, c.strips});
    if (c.strips.type == 3 && c.strips.count == 2) {
      tiff.put16(8 + 2 + 2 * 12 + 8, 320);
      tiff.put16(8 + 2 + 2 * 12 + 10, 322);
    }
    for (std::size_t i = 0; i < c.array.size(); ++i) {
      if (c.array_bytes == 4) tiff.put32(c.array_at + 4 * static_cast<std::uint32_t>(i), c.array[i]);
      else tiff.put16(c.array_at + 2 * static_cast<std::uint32_t>(i), c.array[i]);
    }
    const std::uint32_t data = static_cast<std::uint32_t>(c.data_offset);
    tiff.bytes_at(data, {0xF0, 0x0F, 0xAA, 0x55, 0x12, 0x34});
    write_file("pic.tif", tiff.bytes());
    Fixture f;
    prepare_conversion(f.run, {"pic.tif"});
    EXPECT_EQ(f.run.picture.data_offset, c.data_offset);
    EXPECT_EQ(raster_samples(f.run, 8), (std::vector<std::uint8_t>{0xF0, 0x0F, 0xAA, 0x55, 0x12, 0x34}));
  }
}

// The directory at byte 900 runs over the end of the 2398-byte buffer: the entry across
// it gets zeros for its missing bytes, and the entries go on from the next 2398 bytes.
TEST(TiffReader, EntryAcrossTheBufferEnd) {
  ScratchDir dir;
  TiffBytes tiff(false);
  std::vector<TiffEntry> entries(126, TiffEntry{0, 3, 0, 0});
  entries[0] = {273, 4, 1, 3000};
  entries[124] = {257, 3, 1, 0};  // at 2390: its value would lie at 2398
  tiff.directory(900, entries);
  // The next buffer starts at 2398 and is taken as the following entry: width 16. Read
  // as the value of the entry before, its first bytes would give 256 rows.
  tiff.bytes_at(2398, {0x00, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00});
  tiff.bytes_at(3000, {0x55, 0x55});
  write_file("pic.tif", tiff.bytes());
  Fixture f;
  prepare_conversion(f.run, {"pic.tif"});
  EXPECT_EQ(f.run.picture.rows, 0);
  EXPECT_EQ(f.run.picture.width, 16);
  EXPECT_EQ(f.run.picture.data_offset, 3000);
}

TEST(TiffReader, Refusals) {
  const std::vector<TiffEntry> picture = {{256, 3, 1, 8}, {257, 3, 1, 2}, {273, 4, 1, 200}};
  struct Case {
    std::vector<TiffEntry> entries;
    std::uint32_t directory;
    const char* message;
  };
  const Case cases[] = {
      {{{259, 3, 1, 5}}, 8, "No compression supported"},
      {{{258, 3, 1, 8}, {262, 3, 1, 2}}, 8, "No RGB colours supported"},
      {{{258, 3, 1, 16}}, 8, "Only up to 256 greyshades supported"},
      {{{277, 3, 1, 2}}, 8, "Only monochrome images supported"},
      // The first offending tag decides.
      {{{258, 3, 1, 16}, {259, 3, 1, 5}}, 8, "Only up to 256 greyshades supported"},
      {{{259, 3, 1, 5}, {258, 3, 1, 16}}, 8, "No compression supported"},
      {{{257, 4, 1, 70000}}, 8, "kalmosa: Only up to 65535 rows supported"},
      {{{256, 3, 1, 0}}, 8, "Width not correct!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScratchDir dir;
    std::vector<TiffEntry> entries = picture;
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    TiffBytes tiff(true);
    tiff.directory(8, entries);
    tiff.put32(4, c.directory);
    tiff.bytes_at(1000, {0});
    write_file("pic.tif", tiff.bytes());
    RunResult result = run_in_process({"pic.tif"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find(std::string(c.message) + "\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("TeX Font Metric"), std::string::npos);
  }
}

// A file cut short, or whose directory libtiff cannot read either, is broken: no format
// hint, since no other format would read it, and nothing left behind.
TEST(TiffReader, CutOrBrokenFilesSayTheyAreBroken) {
  auto cut = [](const std::string& fixture, std::size_t length) {
    std::vector<std::uint8_t> bytes = read_file(encoded(fixture));
    bytes.resize(length);
    return bytes;
  };
  TiffBytes empty(true);
  empty.directory(8, {});
  empty.put32(4, 901);
  empty.bytes_at(1000, {0});
  TiffBytes far(false);
  far.directory(8, {});
  far.put32(4, 0x80000000u);
  // A directory beyond byte 900 that its file does not hold whole.
  TiffBytes cut_far(false);
  cut_far.directory(1000, {{256, 3, 1, 8}, {257, 3, 1, 2}, {273, 4, 1, 8}});
  std::vector<std::uint8_t> cut_far_bytes = cut_far.bytes();
  cut_far_bytes.resize(1020);
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* problem;
  } cases[] = {
      {"directory cut", cut("magick_grey8_be_strips.tif", 705), "the file ends inside its directory"},
      // Not "No compression supported" and a hint to save it as PNG: what is left of its
      // directory names LZW, which libtiff would read.
      {"compressed, directory cut", cut("magick-lzw.tif", 100), "the file ends inside its directory"},
      {"directory missing", cut("magick_grey8_be_strips.tif", 600), "the file ends before its directory"},
      {"header cut", cut("pillow_bilevel_le.tif", 6), "the file ends inside its header"},
      {"far directory cut", cut_far_bytes, "the file ends inside its directory"},
      {"directory without entries", empty.bytes(), "its directory holds no entry"},
      {"directory beyond the end", far.bytes(), "the file ends before its directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_file("pic.tif", c.bytes);
    RunResult result = run_in_process({"pic.tif"}, {{"TMPDIR", dir.path()}});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_NE(result.output.find(std::string("kalmosa: pic.tif: broken TIFF file: ") + c.problem + "\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("hint"), std::string::npos) << result.output;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"pic.tif"});
  }
}

TEST(TiffReader, DirectoryAtByte900IsRead) {
  ScratchDir dir;
  TiffBytes tiff(true);
  tiff.directory(900, {{256, 3, 1, 8}, {257, 3, 1, 2}, {258, 3, 1, 8}, {273, 4, 1, 8}});
  write_file("pic.tif", tiff.bytes());
  Fixture f;
  prepare_conversion(f.run, {"pic.tif"});
  EXPECT_EQ(f.run.picture.bits_per_sample, 8);
  EXPECT_TRUE(f.run.picture.grey);
  EXPECT_EQ(f.run.picture.data_offset, 8);
}

}  // namespace
}  // namespace kalmosa::testing
