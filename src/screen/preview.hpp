// The screen preview of -a: the display adapter, the switch between the text screen and a
// graphics page, and the drawing of grey rows and character rows. Without
// Settings::show_on_screen every operation returns at once and touches nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "run/display.hpp"

namespace kalmosa {

enum class Adapter { vga, ega_colour, ega_mono, hercules };

// The BIOS video modes the preview sets and finds.
inline constexpr std::uint8_t kColourTextMode = 0x03;  // 80 x 25 text in colour
inline constexpr std::uint8_t kMonoTextMode = 0x07;    // 80 x 25 text, monochrome
inline constexpr std::uint8_t kEgaMonoMode = 0x0F;     // 640 x 350, monochrome
inline constexpr std::uint8_t kEgaColourMode = 0x10;   // 640 x 350, 16 colours
inline constexpr std::uint8_t kVgaMode = 0x12;         // 640 x 480, 16 colours
// What the BIOS display combination service gives on a VGA.
inline constexpr std::uint8_t kVgaDisplayCombination = 0x1A;

struct DisplayInfo {
  Adapter adapter = Adapter::vga;
  bool is_ega_vga = true;
  std::uint16_t text_mode = kColourTextMode;
  std::uint16_t graphics_mode = kVgaMode;
  std::uint16_t screen_width = 640;
  std::uint16_t screen_height = 480;
  std::uint16_t page_segment = 0xA400;
  std::uint16_t line_step = 80;
  std::uint16_t wrap_limit = 0xFFFF;
  std::uint16_t wrap_back = 0;
  bool in_graphics = false;
  std::uint8_t saved_cursor_x = 0;
  std::uint8_t saved_cursor_y = 0;
  std::uint16_t screen_offset = 0;
  std::uint16_t grey_row_offset = 0;
};

// The emulated video hardware and the presentation of its page; defined by the screen module.
class ScreenDevice;

// The preview of a run: the adapter found, where drawing stands, and the device.
class Preview final : public Display {
 public:
  // `enabled` is -a; without it every operation returns at once.
  Preview(Console& console_, const Environment& env_, bool enabled_)
      : console(console_), env(env_), enabled(enabled_) {}
  ~Preview() override;
  Preview(const Preview&) = delete;
  Preview& operator=(const Preview&) = delete;

  void detect_adapter() override;
  void set_display_mode(bool graphics) override;
  void clear_graphics_page() override;
  void begin_grey_preview() override;
  void draw_grey_row(const std::uint8_t* greys, int count, int max_grey) override;
  int end_grey_preview() override;
  void show_char_row(const std::uint8_t* bytes, int count, int row_number) override;
  void reset_char_offset() override;
  // Releases the window or terminal state; called when the run ends, however it ends.
  void shut_down();

  Console& console;
  const Environment& env;
  bool enabled;
  DisplayInfo display;
  std::shared_ptr<ScreenDevice> screen;  // the emulated adapter, made by detect_adapter
};

}  // namespace kalmosa
