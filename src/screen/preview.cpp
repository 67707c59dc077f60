// The preview operations of -a. They drive the emulated adapter as a PC program drives the
// real one (BIOS video services, I/O ports, video memory) and tell the screen device when
// the page it shows has changed. Without Settings::show_on_screen each returns at once.
#include "screen/preview.hpp"

#include <algorithm>
#include <cstdlib>

#include "screen/screen_device.hpp"
#include "screen/terminal.hpp"

namespace kalmosa {

namespace {

constexpr std::uint16_t kSequencerIndex = 0x3C4;
constexpr std::uint16_t kSequencerData = 0x3C5;
constexpr std::uint16_t kGraphicsIndex = 0x3CE;
constexpr std::uint16_t kGraphicsData = 0x3CF;
constexpr std::uint8_t kMapMask = 2;
constexpr std::uint8_t kSetReset = 0;
constexpr std::uint8_t kEnableSetReset = 1;
constexpr std::uint8_t kDataRotate = 3;
constexpr std::uint8_t kBitMask = 8;
constexpr std::uint8_t kKeepVideoMemory = 0x80;
constexpr std::uint16_t kGreyPageBytes = 38400;  // 480 rows of 80 bytes
constexpr int kMaxShownRows = 480;
constexpr int kMaxShownBytes = 80;

constexpr std::uint16_t kHerculesMode = 0x3B8;
constexpr std::uint16_t kHerculesConfig = 0x3BF;
constexpr std::uint16_t kHerculesCrtcIndex = 0x3B4;
constexpr std::uint16_t kHerculesCrtcData = 0x3B5;

struct HerculesSetting {
  std::uint8_t mode_control;
  std::uint8_t crtc[14];
};
constexpr HerculesSetting kHerculesText = {
    0x20, {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19, 0x19, 0x02, 0x0D, 0x0B, 0x0C, 0x00, 0x00}};
constexpr HerculesSetting kHerculesGraphics = {
    0x82, {0x36, 0x2D, 0x2F, 0x07, 0x5B, 0x02, 0x57, 0x57, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00}};

// Palette registers 0..15 hold their own numbers; the 17th byte is the overscan colour.
constexpr std::uint8_t kPaletteTable[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};

// DAC registers 0..15: colour i is the grey i * 63 div 15.
struct GreyRamp {
  std::uint8_t rgb[48];
  constexpr GreyRamp() : rgb() {
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = static_cast<std::uint8_t>(i * 63 / 15);
  }
};
constexpr GreyRamp kGreyRamp;

// The adapter's column of DisplayInfo.
struct AdapterColumn {
  Adapter adapter;
  bool is_ega_vga;
  std::uint16_t graphics_mode, screen_width, screen_height, page_segment, line_step, wrap_limit, wrap_back;
};
constexpr AdapterColumn kVgaColumn{Adapter::vga, true, kVgaMode, 640, 480, 0xA400, 80, 0xFFFF, 0};
constexpr AdapterColumn kEgaColourColumn{Adapter::ega_colour, true, kEgaColourMode, 640, 350, 0xA400, 80, 0xFFFF, 0};
constexpr AdapterColumn kEgaMonoColumn{Adapter::ega_mono, true, kEgaMonoMode, 640, 350, 0xA400, 80, 0xFFFF, 0};
// Hercules: 90 bytes a row in four banks of 2000h; graphics_mode is not used.
constexpr AdapterColumn kHerculesColumn{Adapter::hercules, false, 0, 720, 348, 0xB800, 0x2000, 0x8000, 0x8000 - 90};

void fill_column(DisplayInfo& d, const AdapterColumn& c) {
  d.adapter = c.adapter;
  d.is_ega_vga = c.is_ega_vga;
  d.graphics_mode = c.graphics_mode;
  d.screen_width = c.screen_width;
  d.screen_height = c.screen_height;
  d.page_segment = c.page_segment;
  d.line_step = c.line_step;
  d.wrap_limit = c.wrap_limit;
  d.wrap_back = c.wrap_back;
}

Adapter adapter_named(const std::string& name) {
  if (name == "ega") return Adapter::ega_colour;
  if (name == "ega-mono") return Adapter::ega_mono;
  if (name == "hercules") return Adapter::hercules;
  return Adapter::vga;
}

// The device, made by the detection; an operation called before it detects first.
ScreenDevice& device(Preview& preview) {
  if (!preview.screen) preview.detect_adapter();
  return *preview.screen;
}

void graphics_register(VideoHardware& hw, std::uint8_t index, std::uint8_t value) {
  hw.out_port(kGraphicsIndex, index);
  hw.out_port(kGraphicsData, value);
}

void program_hercules(VideoHardware& hw, const HerculesSetting& setting) {
  hw.out_port(kHerculesConfig, 3);  // graphics allowed, page 1 enabled
  hw.out_port(kHerculesMode, setting.mode_control);
  for (std::uint8_t i = 0; i < 14; ++i) {
    hw.out_port(kHerculesCrtcIndex, i);
    hw.out_port(kHerculesCrtcData, setting.crtc[i]);
  }
  hw.out_port(kHerculesMode, static_cast<std::uint8_t>(setting.mode_control | kHerculesVideoOn));
  hw.out_port(kHerculesConfig, 3);
}

}  // namespace

void Preview::detect_adapter() {
  if (!enabled || screen) return;
  std::string warning;
  std::unique_ptr<Presenter> presenter = make_presenter(env, console.input(), warning);
  if (!warning.empty()) console.diagln("kalmosa: warning: ", warning);
  screen = std::make_shared<ScreenDevice>(adapter_named(env.value("KALMOSA_ADAPTER")), std::move(presenter));
  VideoHardware& hw = screen->hardware;
  DisplayInfo& d = display;
  d.text_mode = hw.bios_get_mode();
  std::uint8_t ega_monitor = 0xFF;
  if (hw.bios_display_combination() == kVgaDisplayCombination) {
    fill_column(d, kVgaColumn);
  } else if ((ega_monitor = hw.bios_ega_information()) != 0xFF) {
    fill_column(d, ega_monitor == 0 ? kEgaColourColumn : kEgaMonoColumn);
    d.graphics_mode = static_cast<std::uint16_t>(kEgaColourMode - ega_monitor);  // a monochrome monitor (1): kEgaMonoMode
  } else {
    fill_column(d, kHerculesColumn);
  }
}

void Preview::set_display_mode(bool graphics) {
  if (!enabled) return;
  DisplayInfo& d = display;
  if (graphics == d.in_graphics) return;
  ScreenDevice& dev = device(*this);
  VideoHardware& hw = dev.hardware;
  d.in_graphics = graphics;
  if (graphics) {
    console.flush();  // what is written so far belongs to the text screen
    hw.bios_get_cursor(d.saved_cursor_x, d.saved_cursor_y);
  } else {
    dev.leaving_graphics();
  }
  if (d.is_ega_vga) {
    hw.bios_set_mode(static_cast<std::uint8_t>((graphics ? d.graphics_mode : d.text_mode) | kKeepVideoMemory));
    if (graphics) {
      hw.out_port(kSequencerIndex, kMapMask);
      const std::uint16_t crtc =
          static_cast<std::uint16_t>(hw.read_memory(0x0040, 0x0063) | hw.read_memory(0x0040, 0x0064) << 8);
      // Display start 4000h: the page shown begins 16 KB into the video memory, past the
      // text screen and its font.
      hw.out_port(crtc, 0x0C);
      hw.out_port(static_cast<std::uint16_t>(crtc + 1), 0x40);
      hw.out_port(crtc, 0x0D);
      hw.out_port(static_cast<std::uint16_t>(crtc + 1), 0x00);
      hw.out_port(kSequencerData, 0x0F);
      hw.bios_set_all_palette(kPaletteTable);
      hw.bios_set_dac_block(0, 16, kGreyRamp.rgb);
    }
  } else {
    program_hercules(hw, graphics ? kHerculesGraphics : kHerculesText);
  }
  if (!graphics) hw.bios_set_cursor(d.saved_cursor_x, d.saved_cursor_y);
  dev.mode_switched();
}

void Preview::clear_graphics_page() {
  if (!enabled) return;
  ScreenDevice& dev = device(*this);
  const DisplayInfo& d = display;
  if (d.is_ega_vga) {
    dev.hardware.fill_memory(d.page_segment, 0, 0, static_cast<std::uint32_t>(d.screen_height) * 80);
  } else {
    dev.hardware.fill_memory(0xB800, 0, 0, 0x7FFF);
  }
  dev.page_changed();
}

void Preview::begin_grey_preview() {
  if (!enabled) return;
  ScreenDevice& dev = device(*this);
  display.grey_row_offset = 0;
  if (!display.is_ega_vga) return;
  // From here a CPU write sets the pixels of the bit mask to the set/reset colour.
  graphics_register(dev.hardware, kEnableSetReset, 0x0F);
  graphics_register(dev.hardware, kDataRotate, 0x00);
}

void Preview::draw_grey_row(const std::uint8_t* greys, int count, int max_grey) {
  if (!enabled) return;
  ScreenDevice& dev = device(*this);
  DisplayInfo& d = display;
  if (!d.is_ega_vga) return;
  VideoHardware& hw = dev.hardware;
  std::uint16_t o = d.grey_row_offset;
  std::uint8_t m = 0x80;
  // Pixels beyond the 640th are not clipped: they run on into the next screen row.
  for (int i = 0; i < count; ++i) {
    graphics_register(hw, kSetReset, static_cast<std::uint8_t>(15 - std::abs(max_grey - greys[i])));
    graphics_register(hw, kBitMask, m);
    // The read loads the latches; writing it back lights the one selected pixel.
    hw.write_memory(d.page_segment, o, hw.read_memory(d.page_segment, o));
    m = static_cast<std::uint8_t>(m >> 1);
    if (m == 0) {
      m = 0x80;
      ++o;
    }
  }
  d.grey_row_offset = static_cast<std::uint16_t>(d.grey_row_offset + 80);
  // A picture of more than 480 rows goes on at the top of the screen.
  if (d.grey_row_offset >= kGreyPageBytes) d.grey_row_offset = 0;
  dev.page_changed();
}

int Preview::end_grey_preview() {
  if (!enabled) return ' ';
  ScreenDevice& dev = device(*this);
  const int key = dev.wait_key();
  if (key != 'q') {
    // Ordinary writes again. For "q" the caller goes to text mode and ends the 
    graphics_register(dev.hardware, kBitMask, 0xFF);
    graphics_register(dev.hardware, kDataRotate, 0x00);
    graphics_register(dev.hardware, kEnableSetReset, 0x00);
  }
  return key;
}

void Preview::show_char_row(const std::uint8_t* bytes, int count, int row_number) {
  if (!enabled) return;
  ScreenDevice& dev = device(*this);
  DisplayInfo& d = display;
  if (row_number <= kMaxShownRows && row_number <= d.screen_height) {
    const int shown = std::min(count, kMaxShownBytes);
    if (shown > 0) {
      dev.hardware.copy_to_memory(d.page_segment, d.screen_offset, bytes, static_cast<std::uint32_t>(shown));
      dev.page_changed();
    }
  }
  std::uint16_t next = static_cast<std::uint16_t>(d.screen_offset + d.line_step);
  if (next >= d.wrap_limit) next = static_cast<std::uint16_t>(next - d.wrap_back);
  d.screen_offset = next;
}

void Preview::reset_char_offset() { display.screen_offset = 0; }

void Preview::shut_down() {
  if (screen) screen->shut_down();
  screen.reset();
  restore_terminal();
}

Preview::~Preview() { shut_down(); }

}  // namespace kalmosa
