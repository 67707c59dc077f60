// The screen preview as the stages see it. The driver owns the real one and lends it to
// the stages that draw (halftoning, font generation); without -a it does nothing.
#pragma once

#include <cstdint>

namespace kalmosa {

class Display {
 public:
  virtual ~Display() = default;
  virtual void detect_adapter() = 0;
  virtual void set_display_mode(bool graphics) = 0;
  virtual void clear_graphics_page() = 0;
  virtual void begin_grey_preview() = 0;
  // One row of screen greys, max_grey black .. max_grey - 15 white, one per picture pixel.
  virtual void draw_grey_row(const std::uint8_t* greys, int count, int max_grey) = 0;
  // Waits for a key and returns it.
  virtual int end_grey_preview() = 0;
  // One character row (row_number counted from 1) at the screen offset.
  virtual void show_char_row(const std::uint8_t* bytes, int count, int row_number) = 0;
  // Puts the character display back to the top of the page.
  virtual void reset_char_offset() = 0;
};

// No screen: what runs without -a, and what tests of single stages use.
class NoDisplay final : public Display {
 public:
  void detect_adapter() override {}
  void set_display_mode(bool) override {}
  void clear_graphics_page() override {}
  void begin_grey_preview() override {}
  void draw_grey_row(const std::uint8_t*, int, int) override {}
  int end_grey_preview() override { return ' '; }
  void show_char_row(const std::uint8_t*, int, int) override {}
  void reset_char_offset() override {}
};

}  // namespace kalmosa
