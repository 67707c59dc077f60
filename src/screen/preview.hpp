// The screen preview of -a: the display adapter, the switch between the text screen and a
// graphics page, and the drawing of grey rows and character rows. Without
// Settings::show_on_screen every operation returns at once and touches nothing.
#pragma once

#include <cstdint>
#include <memory>

namespace kalmosa {

struct Conversion;

enum class Adapter { vga, ega_colour, ega_mono, hercules };

struct DisplayInfo {
  Adapter adapter = Adapter::vga;
  bool is_ega_vga = true;
  std::uint16_t text_mode = 3;
  std::uint16_t graphics_mode = 0x12;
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

void detect_adapter(Conversion& run);
void set_display_mode(Conversion& run, bool graphics);
void clear_graphics_page(Conversion& run);
void begin_grey_preview(Conversion& run);
// Draws one row of screen greys (0 black .. 15 white), one per picture pixel.
void draw_grey_row(Conversion& run, const std::uint8_t* greys, int count);
// Waits for a key and returns it; only 'q' ends the run.
int end_grey_preview(Conversion& run);
// Shows one character row (row_number counted from 1) at the screen offset.
void show_char_row(Conversion& run, const std::uint8_t* bytes, int count, int row_number);
// Puts the character display back to the top of the page (start of every character).
void reset_char_offset(Conversion& run);
// Releases the window or terminal state; called when the run ends, however it ends.
void shut_down_screen(Conversion& run);

}  // namespace kalmosa
