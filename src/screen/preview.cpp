// Placeholder of the preview operations: they keep the display state but draw nothing
// until the emulated adapter exists.
#include "screen/preview.hpp"

#include "driver/conversion.hpp"

namespace kalmosa {

void detect_adapter(Conversion& run) {
  if (!run.settings.show_on_screen) return;
}

void set_display_mode(Conversion& run, bool graphics) {
  if (!run.settings.show_on_screen) return;
  run.display.in_graphics = graphics;
}

void clear_graphics_page(Conversion& run) {
  if (!run.settings.show_on_screen) return;
}

void begin_grey_preview(Conversion& run) {
  if (!run.settings.show_on_screen) return;
  run.display.grey_row_offset = 0;
}

void draw_grey_row(Conversion& run, const std::uint8_t*, int) {
  if (!run.settings.show_on_screen) return;
}

int end_grey_preview(Conversion& run) {
  if (!run.settings.show_on_screen) return ' ';
  return ' ';
}

void show_char_row(Conversion& run, const std::uint8_t*, int, int) {
  if (!run.settings.show_on_screen) return;
}

void reset_char_offset(Conversion& run) { run.display.screen_offset = 0; }

void shut_down_screen(Conversion& run) { run.screen.reset(); }

}  // namespace kalmosa
