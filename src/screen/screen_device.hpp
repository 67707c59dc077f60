// The screen device of -a: the emulated adapter together with the presentation of what
// its monitor shows (a window, the terminal, image snapshots, or nothing) and the source of
// the key that ends the grey preview.
#pragma once

#include <chrono>
#include <istream>
#include <memory>
#include <string>

#include "screen/video_hardware.hpp"

namespace kalmosa {

class Environment;

// Shows the frames of the adapter and delivers keys. The device calls it when the adapter
// changes between text and graphics, while the page is being drawn, and at the key wait.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // The monitor now shows this graphics page.
  virtual void show_graphics(const Frame& frame) = 0;
  // The page changed while graphics are shown; called at most a few times a second.
  virtual void refresh(const Frame& frame) = 0;
  // The adapter is about to return to the text screen; the frame is the last page shown.
  virtual void leave_graphics(const Frame& frame) = 0;
  // Waits for one key and returns its code; the frame is the page shown meanwhile.
  virtual int wait_key(const Frame& frame) = 0;
  // Whether the presenter looks at frames at all; without, nothing is rendered.
  virtual bool wants_frames() const { return true; }
  // How often refresh wants a frame while the page is drawn; 0 for never (rendering
  // costs a pass over the page).
  virtual int refresh_interval_ms() const { return 40; }
  // Gives back the window or the terminal; called once at the end of the run.
  virtual void shut_down() {}
};

// Code returned for a key wait that cannot get a key: the input has ended or the window
// was closed. It is not "q", so the run goes on; on a PC keyboard it is also the first
// code of a key with an extended code.
inline constexpr int kNoKey = 0;

// How the preview is presented: KALMOSA_PREVIEW = window, terminal, none or snapshot:DIR;
// unset or anything else chooses a window when a display is there, else the terminal, else
// nothing.
std::unique_ptr<Presenter> make_presenter(const Environment& env, std::istream* console_input);
// The same; when a window was wanted and could not be opened, `warning` says why and where
// the preview goes instead.
std::unique_ptr<Presenter> make_presenter(const Environment& env, std::istream* console_input, std::string& warning);

// Whether this build can open a window (SDL2 was found when it was configured).
bool have_window_support();

// The presenters, for make_presenter and the tests.
std::unique_ptr<Presenter> make_stream_presenter(std::istream* keys);
std::unique_ptr<Presenter> make_snapshot_presenter(const std::string& directory, std::istream* keys);
std::unique_ptr<Presenter> make_terminal_presenter();  // nullptr without a terminal
std::unique_ptr<Presenter> make_window_presenter();    // nullptr without a display
// The same, with the reason when there is no window; a display that does not answer within
// a few seconds counts as none.
std::unique_ptr<Presenter> make_window_presenter(std::string& problem);

// Writes the frame as a binary PPM picture; false when the file cannot be written.
bool write_ppm(const std::string& path, const Frame& frame);

class ScreenDevice {
 public:
  ScreenDevice(Adapter adapter, std::unique_ptr<Presenter> presenter);
  ~ScreenDevice();
  ScreenDevice(const ScreenDevice&) = delete;
  ScreenDevice& operator=(const ScreenDevice&) = delete;

  VideoHardware hardware;

  // After a mode switch: tells the presentation what the monitor shows now.
  void mode_switched();
  // Before a switch back to text, while the graphics page is still shown.
  void leaving_graphics();
  // After drawing into the page; the presentation catches up now and then.
  void page_changed();
  int wait_key();
  void shut_down();

 private:
  void render();

  std::unique_ptr<Presenter> presenter_;
  Frame frame_;
  bool graphics_shown_ = false;
  std::chrono::steady_clock::time_point last_refresh_{};
};

}  // namespace kalmosa
