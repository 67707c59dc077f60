// The preview operations on the emulated adapters: detection, mode switches, the grey
// preview, character rows, the key wait, and the page as the monitor shows it.
#include <gtest/gtest.h>

#include <vector>

#include "screen/preview_run.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

using testing::pixel;
using testing::PreviewRun;

// Where screen row y (from 0) begins in the Hercules page.
std::uint32_t hercules_row(int y) { return 0x2000u * static_cast<std::uint32_t>(y % 4) + 90u * static_cast<std::uint32_t>(y / 4); }

// Starts a fresh run for each adapter name and compares what detect_adapter() left in display with
// one row of the table. The segments agree with the offsets that page_byte() uses: 0xA400 is 0x400
// paragraphs above 0xA000, which makes 0x4000 bytes, and 0xB800 lies 0x8000 bytes above 0xB000.
TEST(Preview, DetectionFillsTheAdapterColumn) {
  struct Case {
    const char* name;
    Adapter adapter;
    bool ega_vga;
    int text_mode, graphics_mode, width, height, segment, step, limit, back;
  };
  // The back column is what a row offset loses once it reaches the limit. On Hercules the fourth
  // row begins at 0x6000; one more step of 0x2000 gives 0x8000, and 0x8000 - 0x7FA6 = 90, where
  // the fifth row begins.
  const Case cases[] = {
      {"", Adapter::vga, true, 3, 0x12, 640, 480, 0xA400, 80, 0xFFFF, 0},
      {"ega", Adapter::ega_colour, true, 3, 0x10, 640, 350, 0xA400, 80, 0xFFFF, 0},
      {"ega-mono", Adapter::ega_mono, true, 7, 0x0F, 640, 350, 0xA400, 80, 0xFFFF, 0},
      {"hercules", Adapter::hercules, false, 7, 0, 720, 348, 0xB800, 0x2000, 0x8000, 0x7FA6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewRun p(c.name);
    const DisplayInfo& d = p.run.display;
    EXPECT_EQ(d.adapter, c.adapter);
    EXPECT_EQ(d.is_ega_vga, c.ega_vga);
    EXPECT_EQ(d.text_mode, c.text_mode);
    // Hercules has no mode number to compare: its switch to graphics counts no BIOS mode set, as
    // the test of the switches below shows.
    if (c.ega_vga) {
      EXPECT_EQ(d.graphics_mode, c.graphics_mode);
    }
    EXPECT_EQ(d.screen_width, c.width);
    EXPECT_EQ(d.screen_height, c.height);
    EXPECT_EQ(d.page_segment, c.segment);
    EXPECT_EQ(d.line_step, c.step);
    EXPECT_EQ(d.wrap_limit, c.limit);
    EXPECT_EQ(d.wrap_back, c.back);
    EXPECT_FALSE(d.in_graphics);

    // The page shown after the switch has the adapter's true size.
    p.run.set_display_mode(true);
    Frame f = p.frame();
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    p.run.set_display_mode(false);
    EXPECT_EQ(p.frame().width, 0);  // text: nothing drawn
  }
}

// Built without PreviewRun, which passes true as the last argument and whose hw() needs a screen.
// With false, detection leaves the screen pointer null, so each later call has to return before it
// touches the hardware, and the end of the grey preview answers with a space.
TEST(Preview, WithoutShowOnScreenNothingHappens) {
  Console console;
  Environment env(std::map<std::string, std::string>{{"KALMOSA_PREVIEW", "none"}});
  Preview run(console, env, false);
  const std::uint8_t bytes[80] = {0xFF};
  run.detect_adapter();
  run.set_display_mode(true);
  run.clear_graphics_page();
  run.begin_grey_preview();
  run.draw_grey_row(bytes, 80, 15);
  run.show_char_row(bytes, 80, 1);
  EXPECT_EQ(run.end_grey_preview(), ' ');
  EXPECT_EQ(run.screen, nullptr);
  EXPECT_FALSE(run.display.in_graphics);
  EXPECT_EQ(run.display.grey_row_offset, 0);
}

// A repeated call in the same state must do nothing. A second cursor read after the switch could
// replace the saved 12, 5 with the position in graphics mode, and the text screen would then come
// back with its cursor in the wrong place.
TEST(Preview, OneSwitchForTwoCallsAndTheCursorComesBack) {
  for (const char* adapter : {"", "ega-mono", "hercules"}) {
    SCOPED_TRACE(adapter);
    PreviewRun p(adapter);
    p.hw().bios_set_cursor(12, 5);
    p.run.set_display_mode(true);
    p.run.set_display_mode(true);
    EXPECT_EQ(p.hw().cursor_reads(), 1);
    // EGA and VGA change through one BIOS mode set in each direction, so the count is 1 here and 2
    // after the return to text. On Hercules it stays 0 throughout.
    EXPECT_EQ(p.hw().mode_sets(), p.run.display.is_ega_vga ? 1 : 0);
    EXPECT_TRUE(p.hw().shows_graphics());
    EXPECT_EQ(p.run.display.saved_cursor_x, 12);
    EXPECT_EQ(p.run.display.saved_cursor_y, 5);
    p.run.set_display_mode(false);
    p.run.set_display_mode(false);
    EXPECT_FALSE(p.hw().shows_graphics());
    EXPECT_EQ(p.hw().mode_sets(), p.run.display.is_ega_vga ? 2 : 0);
    // Both start at 0, so 12 and 5 can only have come from the hardware and not from the values
    // set above.
    std::uint8_t x = 0, y = 0;
    p.hw().bios_get_cursor(x, y);
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 5);
  }
}

TEST(Preview, GraphicsModeProgramsDisplayStartPaletteAndGreyRamp) {
  PreviewRun p("");
  p.run.set_display_mode(true);
  VideoHardware& hw = p.hw();
  EXPECT_EQ(hw.current_mode(), 0x12);
  // CRTC registers 0x0C and 0x0D are the high and low byte of the display start: 0x4000, the plane
  // offset of segment 0xA400. Sequencer register 2 is the map mask, and 0x0F lets a write reach
  // all four planes.
  EXPECT_EQ(hw.crtc_register(0x0C), 0x40);
  EXPECT_EQ(hw.crtc_register(0x0D), 0x00);
  EXPECT_EQ(hw.sequencer_register(2), 0x0F);
  // Each step is i * 63 / 15 with the fraction dropped, which spreads 16 greys over the 6-bit DAC
  // range: level 8 gives 33.6, so 33, and level 15 gives exactly 63.
  const int ramp[16] = {0, 4, 8, 12, 16, 21, 25, 29, 33, 37, 42, 46, 50, 54, 58, 63};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(hw.palette_register(i), i);
    EXPECT_EQ(hw.dac_entry(i), (std::array<std::uint8_t, 3>{std::uint8_t(ramp[i]), std::uint8_t(ramp[i]), std::uint8_t(ramp[i])}));
  }
  // The text mode found at detection comes back, with the ordinary display start.
  p.run.set_display_mode(false);
  EXPECT_EQ(hw.current_mode(), 3);
  EXPECT_EQ(hw.crtc_register(0x0C), 0x00);
}

TEST(Preview, GreyLevelsShowInTheAdaptersColours) {
  struct Case {
    const char* adapter;
    std::array<int, 3> black, level8, white;
  };
  // On VGA the DAC value is scaled to 8 bits: 33 * 255 / 63 is 133.6, shown as 134.
  const Case cases[] = {
      {"", {0, 0, 0}, {134, 134, 134}, {255, 255, 255}},   // DAC grey 33 of 63
      // Palette values 8 and 15 carry the secondary blue: the EGA's own colours.
      {"ega", {0, 0, 0}, {0, 0, 0x55}, {0xAA, 0xAA, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter);
    PreviewRun p(c.adapter);
    p.start_page();
    p.run.begin_grey_preview();
    const std::uint8_t greys[3] = {0, 8, 15};
    p.run.draw_grey_row(greys, 3, 15);
    Frame f = p.frame();
    EXPECT_EQ(pixel(f, 0, 0), c.black);
    EXPECT_EQ(pixel(f, 1, 0), c.level8);
    EXPECT_EQ(pixel(f, 2, 0), c.white);
    // The row had three pixels, so the fourth must still hold the black of the cleared page.
    EXPECT_EQ(pixel(f, 3, 0), c.black);
    // Level 8 is colour 8: only plane 3 holds its bit.
    EXPECT_EQ(p.hw().plane(3)[0x4000], 0x60);
    // The leftmost pixel is bit 7 of the byte. Pixels 1 and 2 hold 8 and 15, which both have bit 3
    // set, hence 0x60 in plane 3; only 15 has bit 0 set, hence 0x20 in plane 0.
    EXPECT_EQ(p.hw().plane(0)[0x4000], 0x20);
  }
}

// 648 pixels fill 81 bytes, so byte 80, the first of the second screen row, is white too. The
// offset still moves on by one line step of 80, whatever the length of the row, and returns to 0
// after 480 * 80 = 38400 bytes.
TEST(Preview, GreyRowsRunOverTheRightEdgeAndWrapAt38400) {
  PreviewRun p("");
  p.start_page();
  p.run.begin_grey_preview();
  // 648 white pixels: the last 8 land at the start of the next screen row.
  std::vector<std::uint8_t> row(648, 15);
  p.run.draw_grey_row(row.data(), static_cast<int>(row.size()), 15);
  EXPECT_EQ(p.page_byte(79), 0xFF);
  EXPECT_EQ(p.page_byte(80), 0xFF);
  EXPECT_EQ(p.page_byte(81), 0x00);
  EXPECT_EQ(p.run.display.grey_row_offset, 80);
  // After 480 rows the next row is drawn at the top again.
  const std::uint8_t dark[1] = {0};
  // With the long row above this makes 480 rows.
  for (int r = 1; r < 480; ++r) p.run.draw_grey_row(dark, 1, 15);
  EXPECT_EQ(p.run.display.grey_row_offset, 0);
  // The planes are read one by one because page_byte() gives -1 for colour 5, where they disagree.
  // The same pixel was white before, so the clear bit in plane 1 also shows that a new row
  // replaces the old colour.
  const std::uint8_t grey[1] = {5};
  p.run.draw_grey_row(grey, 1, 15);
  EXPECT_EQ(p.hw().plane(0)[0x4000] & 0x80, 0x80);  // colour 5: planes 0 and 2
  EXPECT_EQ(p.hw().plane(1)[0x4000] & 0x80, 0x00);
  EXPECT_EQ(p.hw().plane(2)[0x4000] & 0x80, 0x80);
  EXPECT_EQ(p.page_byte(38400), 0x00);  // nothing below the 480th row
}

// Sends 500 rows, more than any of the screens holds, and expects the surplus to be dropped and
// not wrapped to the top. Row r carries its own number in the first byte, so a row at the wrong
// place is noticed; the second byte, 0x81, marks a row even where the number's low byte is 0, as
// in row 256.
TEST(Preview, TallCharacterShowsOnlyTheRowsOfTheScreen) {
  struct Case {
    const char* adapter;
    int shown;
  };
  for (const Case& c : {Case{"", 480}, Case{"ega", 350}, Case{"hercules", 348}}) {
    SCOPED_TRACE(c.adapter);
    PreviewRun p(c.adapter);
    p.start_page();
    p.run.reset_char_offset();
    std::uint8_t bytes[2];
    for (int r = 1; r <= 500; ++r) {
      bytes[0] = static_cast<std::uint8_t>(r);
      bytes[1] = 0x81;
      p.run.show_char_row(bytes, 2, r);
    }
    const bool herc = !p.run.display.is_ega_vga;
    auto row_start = [&](int y) { return herc ? hercules_row(y) : 80u * static_cast<std::uint32_t>(y); };
    for (int y = 0; y < 500; ++y) {
      const std::uint32_t at = row_start(y);
      // Rows past the end of the page memory cannot be read back. On Hercules row 371 is the first
      // of them: 0x6000 + 90 * 92 = 32856, beyond 0x8000.
      if (at + 1 >= (herc ? 0x8000u : 0xC000u)) continue;
      const bool shown = y < c.shown;
      ASSERT_EQ(p.page_byte(at), shown ? (y + 1) & 0xFF : 0) << "row " << y;
      ASSERT_EQ(p.page_byte(at + 1), shown ? 0x81 : 0) << "row " << y;
    }
    // The last row shown is on the monitor at its place.
    Frame f = p.frame();
    // The leftmost pixel is bit 7 of the row number's low byte. 480 is 0x1E0, so it is lit on VGA;
    // 350 (0x15E) and 348 (0x15C) leave it dark. Pixels 8 and 15 are the two set bits of 0x81.
    EXPECT_EQ(pixel(f, 0, c.shown - 1)[1] > 0, ((c.shown & 0xFF) & 0x80) != 0);
    EXPECT_GT(pixel(f, 15, c.shown - 1)[1], 0);
    EXPECT_GT(pixel(f, 8, c.shown - 1)[1], 0);
  }
}

TEST(Preview, HerculesRowsInterleaveInFourBanksAndWrap) {
  PreviewRun p("hercules");
  p.run.set_display_mode(true);
  p.run.reset_char_offset();
  // Offsets after each row. Three steps of 0x2000 pass through the banks, the fourth reaches the
  // limit and falls back to the next 90-byte line: 0x6000 + 90 + 0x2000 - 0x7FA6 = 180.
  const std::uint16_t expected[] = {0x2000, 0x4000, 0x6000, 90, 0x2000 + 90, 0x4000 + 90, 0x6000 + 90, 180};
  const std::uint8_t byte[1] = {0x80};
  for (int r = 0; r < 8; ++r) {
    p.run.show_char_row(byte, 1, r + 1);
    EXPECT_EQ(p.run.display.screen_offset, expected[r]) << "after row " << r + 1;
  }
  // Each row's leftmost pixel is lit on the monitor, one screen row apart.
  Frame f = p.frame();
  for (int y = 0; y < 9; ++y) EXPECT_EQ(pixel(f, 0, y)[1] > 0, y < 8) << y;
  EXPECT_EQ(pixel(f, 1, 0)[1], 0);
}

// Unlike a grey row, a character row is cut at the right edge: bytes 80 to 119 are dropped, so the
// next screen row stays black and the offset still advances by 80.
TEST(Preview, LongCharacterRowShowsItsFirst80Bytes) {
  PreviewRun p("");
  p.start_page();
  p.run.reset_char_offset();
  std::vector<std::uint8_t> row(120, 0xFF);
  p.run.show_char_row(row.data(), 120, 1);
  EXPECT_EQ(p.page_byte(79), 0xFF);
  EXPECT_EQ(p.page_byte(80), 0x00);
  EXPECT_EQ(p.run.display.screen_offset, 80);
  Frame f = p.frame();
  EXPECT_EQ(pixel(f, 639, 0), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(pixel(f, 0, 1), (std::array<int, 3>{0, 0, 0}));
}

TEST(Preview, TheFirst16KilobytesAndTheTextPageAreNeverWritten) {
  for (const char* adapter : {"", "ega", "hercules"}) {
    SCOPED_TRACE(adapter);
    PreviewRun p(adapter, "x");
    VideoHardware& hw = p.hw();
    const bool herc = adapter == std::string("hercules");
    // What the text screen holds: a mark in every byte below the page.
    p.run.set_display_mode(true);
    // The marks are written after the switch to graphics, when the map mask lets one write reach
    // all four planes; the check at the end reads each plane by itself.
    if (herc) {
      for (std::uint32_t i = 0; i < 0x8000; ++i) hw.write_memory(0xB000, static_cast<std::uint16_t>(i), 0x5A);
    } else {
      for (std::uint32_t i = 0; i < 0x4000; ++i) hw.write_memory(0xA000, static_cast<std::uint16_t>(i), 0x5A);
    }
    p.run.clear_graphics_page();
    p.run.begin_grey_preview();
    // Rows of 3000 pixels take 375 bytes, far over the right edge, and 600 of them pass the wrap
    // after row 480, so both ways of leaving the page are tried.
    std::vector<std::uint8_t> row(3000, 15);
    for (int r = 0; r < 600; ++r) p.run.draw_grey_row(row.data(), static_cast<int>(row.size()), 15);
    p.run.end_grey_preview();
    p.run.set_display_mode(false);
    for (int c = 0; c < 2; ++c) {
      p.run.set_display_mode(true);
      p.run.clear_graphics_page();
      p.run.reset_char_offset();
      // 2000 rows of 80 bytes would be 160000 bytes, more than a 16-bit offset can hold. If rows
      // below the screen were still drawn, the offset would come round into the marked memory.
      for (int r = 1; r <= 2000; ++r) p.run.show_char_row(row.data(), 120, r);
      p.run.set_display_mode(false);
    }
    if (herc) {
      for (std::uint32_t i = 0; i < 0x8000; ++i) ASSERT_EQ(hw.hercules_memory()[i], 0x5A) << i;
    } else {
      for (int plane = 0; plane < 4; ++plane)
        for (std::uint32_t i = 0; i < 0x4000; ++i) ASSERT_EQ(hw.plane(plane)[i], 0x5A) << plane << ' ' << i;
    }
  }
}

TEST(Preview, OnlyLowerCaseQLeavesTheGreyPreviewSettings) {
  struct Case {
    const char* input;
    int key;
    bool restored;
  };
  // The line break arrives as 13, the carriage return of the Enter key, and input that has ended
  // gives kNoKey; both count as a key other than q.
  for (const Case& c : {Case{"q", 'q', false}, Case{"Q", 'Q', true}, Case{"\n", 13, true}, Case{"", kNoKey, true}}) {
    SCOPED_TRACE(c.input);
    PreviewRun p("", c.input);
    p.run.set_display_mode(true);
    p.run.begin_grey_preview();
    const std::uint8_t grey[1] = {7};
    p.run.draw_grey_row(grey, 1, 15);
    EXPECT_EQ(p.run.end_grey_preview(), c.key);
    // Graphics register 8 is the bit mask and register 1 enables set/reset. After q they keep the
    // state of the last pixel drawn, here the leftmost one with mask 0x80; any other key tried
    // here puts back 0xFF and 0.
    EXPECT_EQ(p.hw().graphics_register(8), c.restored ? 0xFF : 0x80);
    EXPECT_EQ(p.hw().graphics_register(1), c.restored ? 0x00 : 0x0F);
    EXPECT_EQ(p.hw().graphics_register(3), 0x00);
  }
}

// The first snapshot is taken as the key wait begins, the second by the switch to text. Nothing is
// drawn between them, so the two files must be equal byte for byte.
TEST(Preview, SnapshotsAtTheKeyWaitAndAtEverySwitchToText) {
  testing::ScratchDir scratch;
  PreviewRun p("ega", "Q", "snapshot:shots");
  p.start_page();
  p.run.begin_grey_preview();
  const std::uint8_t greys[4] = {15, 15, 4, 4};
  p.run.draw_grey_row(greys, 4, 15);
  EXPECT_EQ(p.run.end_grey_preview(), 'Q');
  p.run.set_display_mode(false);
  p.run.set_display_mode(false);  // no switch, no snapshot
  EXPECT_TRUE(testing::file_exists("shots/page-0001.ppm"));
  EXPECT_TRUE(testing::file_exists("shots/page-0002.ppm"));
  EXPECT_FALSE(testing::file_exists("shots/page-0003.ppm"));
  // A real reader sees the page: palette values 15 and 4 in the EGA's colours.
  if (testing::have_program("/usr/bin/python3")) {
    testing::RunResult read = testing::run_command(
        {"/usr/bin/python3", "-c",
         "from PIL import Image; i = Image.open('shots/page-0002.ppm'); "
         "print(i.size, i.getpixel((1, 0)), i.getpixel((2, 0)), i.getpixel((4, 0)))"});
    EXPECT_EQ(read.output, "(640, 350) (170, 170, 255) (170, 0, 0) (0, 0, 0)\n");
  }
  EXPECT_EQ(testing::read_file("shots/page-0001.ppm"), testing::read_file("shots/page-0002.ppm"));
}

}  // namespace
}  // namespace kalmosa
