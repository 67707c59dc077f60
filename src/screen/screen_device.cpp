// The screen device, the choice of presentation, and the presentations without a display:
// keys from a stream only, and snapshots of the page as PPM pictures for tests.
#include "screen/screen_device.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/environment.hpp"

namespace kalmosa {

namespace {

// A line end is turned into 13, the code of the Enter key on a PC. A null stream and the end of
// input both give kNoKey, so the wait ends instead of hanging.
int key_from_stream(std::istream* keys) {
  if (keys == nullptr) return kNoKey;
  const int c = keys->get();
  if (c == std::char_traits<char>::eof()) return kNoKey;
  return c == '\n' ? 13 : c;
}

// Nothing is shown; the key comes from the console input.
class StreamPresenter : public Presenter {
 public:
  // The stream is borrowed, not owned, and must outlive the presenter.
  explicit StreamPresenter(std::istream* keys) : keys_(keys) {}
  void show_graphics(const Frame&) override {}
  void refresh(const Frame&) override {}
  void leave_graphics(const Frame&) override {}
  int wait_key(const Frame&) override { return key_from_stream(keys_); }
  // Makes ScreenDevice::render skip its work, so the frames handed to this class are not filled.
  bool wants_frames() const override { return false; }
  int refresh_interval_ms() const override { return 0; }

 private:
  std::istream* keys_;
};

// Writes the page shown at every switch back to text and at the key wait as
// DIR/page-0001.ppm, page-0002.ppm, ...; the key comes from the console input.
class SnapshotPresenter : public Presenter {
 public:
  SnapshotPresenter(std::string directory, std::istream* keys) : directory_(std::move(directory)), keys_(keys) {
    std::error_code ignored;
    std::filesystem::create_directories(directory_, ignored);
  }
  void show_graphics(const Frame&) override {}
  void refresh(const Frame&) override {}
  void leave_graphics(const Frame& frame) override { snapshot(frame); }
  int wait_key(const Frame& frame) override {
    snapshot(frame);
    return key_from_stream(keys_);
  }
  // No frames while drawing; the pages come from the renders before leave_graphics and wait_key.
  int refresh_interval_ms() const override { return 0; }

 private:
  void snapshot(const Frame& frame) {
    // An empty frame is dropped before the counter moves, so it leaves no gap in the numbering.
    if (frame.width == 0 || frame.height == 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "page-%04d.ppm", ++count_);
    write_ppm((std::filesystem::path(directory_) / name).string(), frame);
  }

  std::string directory_;
  std::istream* keys_;
  int count_ = 0;
};

}  // namespace

bool write_ppm(const std::string& path, const Frame& frame) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << frame.width << ' ' << frame.height << "\n255\n";
  // The header promises width * height * 3 bytes, and frame.rgb has to hold just that many: 640 x
  // 480 needs 921600.
  out.write(reinterpret_cast<const char*>(frame.rgb.data()), static_cast<std::streamsize>(frame.rgb.size()));
  return static_cast<bool>(out);
}

std::unique_ptr<Presenter> make_stream_presenter(std::istream* keys) {
  return std::make_unique<StreamPresenter>(keys);
}

std::unique_ptr<Presenter> make_snapshot_presenter(const std::string& directory, std::istream* keys) {
  return std::make_unique<SnapshotPresenter>(directory, keys);
}

std::unique_ptr<Presenter> make_presenter(const Environment& env, std::istream* console_input) {
  std::string warning;
  return make_presenter(env, console_input, warning);
}

std::unique_ptr<Presenter> make_presenter(const Environment& env, std::istream* console_input, std::string& warning) {
  const std::string choice = env.value("KALMOSA_PREVIEW");
  const std::string snapshot_prefix = "snapshot:";
  if (choice.compare(0, snapshot_prefix.size(), snapshot_prefix) == 0) {
    std::string directory = choice.substr(snapshot_prefix.size());
    return make_snapshot_presenter(directory.empty() ? "." : directory, console_input);
  }
  if (choice == "none") return make_stream_presenter(console_input);
  std::unique_ptr<Presenter> presenter;
  const bool display = !env.value("DISPLAY").empty() || !env.value("WAYLAND_DISPLAY").empty();
  std::string problem;
  // An explicit "window" is tried even when neither display variable is set; "terminal" rules the
  // window out; any other value reaching this point depends on the variables.
  const bool window_wanted = choice == "window" || (choice != "terminal" && display);
  if (window_wanted) presenter = make_window_presenter(problem);
  const bool window_failed = window_wanted && !presenter;
  if (window_failed && problem.empty()) problem = "the window cannot be opened";
  if (!presenter) presenter = make_terminal_presenter();
  // This must come before the stream presenter is put in below: a null presenter here still means
  // that the terminal was not available either, which decides the wording.
  if (window_failed) {
    warning = "no preview window (" + problem + "), " +
              (presenter ? "the preview is shown in the terminal" : "no preview");
  }
  if (!presenter) presenter = make_stream_presenter(console_input);
  return presenter;
}

ScreenDevice::ScreenDevice(Adapter adapter, std::unique_ptr<Presenter> presenter)
    : hardware(adapter), presenter_(std::move(presenter)) {
  // Room for 1059840 bytes, so frames up to that size are filled without reallocating.
  frame_.rgb.reserve(static_cast<std::size_t>(736) * 480 * 3);
}

ScreenDevice::~ScreenDevice() { shut_down(); }

// Call after the adapter's mode is set, as the new state is read from the hardware. Only a change
// from text to graphics presents a page; a repeated graphics mode is not announced again.
void ScreenDevice::mode_switched() {
  const bool graphics = hardware.shows_graphics();
  if (graphics && !graphics_shown_) {
    render();
    presenter_->show_graphics(frame_);
    last_refresh_ = std::chrono::steady_clock::now();
  }
  graphics_shown_ = graphics;
}

// Must run before the mode is changed, since the last page is rendered from the hardware as it
// stands. graphics_shown_ stays set until mode_switched.
void ScreenDevice::leaving_graphics() {
  if (!graphics_shown_ || !presenter_) return;
  render();
  presenter_->leave_graphics(frame_);
}

void ScreenDevice::page_changed() {
  if (!graphics_shown_ || !presenter_) return;
  const int interval = presenter_->refresh_interval_ms();
  if (interval == 0) return;
  const auto now = std::chrono::steady_clock::now();
  // Too soon after the last refresh, the change is passed over: with an interval of 40, one after
  // 25 ms is skipped and one after 45 ms is shown. Nothing is queued; the next render picks it up.
  if (now - last_refresh_ < std::chrono::milliseconds(interval)) return;
  hardware.render(frame_);
  presenter_->refresh(frame_);
  last_refresh_ = now;
}

int ScreenDevice::wait_key() {
  if (!presenter_) return kNoKey;
  // Renders afresh because page_changed may have skipped the latest drawing.
  render();
  return presenter_->wait_key(frame_);
}

void ScreenDevice::render() {
  if (presenter_->wants_frames()) hardware.render(frame_);
}

void ScreenDevice::shut_down() {
  if (!presenter_) return;
  presenter_->shut_down();
  // Dropping the presenter makes a second call, such as the one from the destructor, do nothing,
  // and lets the null checks above turn later calls away.
  presenter_.reset();
}

}  // namespace kalmosa
