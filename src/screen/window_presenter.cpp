// The preview in a window (SDL2): the page at its true size while the adapter shows
// graphics, hidden while it shows text. Keys come from the window, or from standard input
// (the terminal in raw mode, or a pipe); closing the window counts as a key other than "q".
#include "screen/screen_device.hpp"

#ifdef KALMOSA_HAVE_SDL

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <string>

#include "platform/shared_library.hpp"
#include "screen/display_probe.hpp"
#include "screen/terminal.hpp"

namespace kalmosa {

namespace {

// The SDL functions the window uses, resolved from the library when a window is about to
// open, so that runs without one do not load SDL and the libraries it pulls in.
struct SdlApi {
  decltype(&::SDL_GetWindowSize) GetWindowSize;
  decltype(&::SDL_SetWindowSize) SetWindowSize;
  decltype(&::SDL_ShowWindow) ShowWindow;
  decltype(&::SDL_HideWindow) HideWindow;
  decltype(&::SDL_DestroyWindow) DestroyWindow;
  decltype(&::SDL_QuitSubSystem) QuitSubSystem;
  decltype(&::SDL_Quit) Quit;
  decltype(&::SDL_GetWindowSurface) GetWindowSurface;
  decltype(&::SDL_LockSurface) LockSurface;
  decltype(&::SDL_ConvertPixels) ConvertPixels;
  decltype(&::SDL_UnlockSurface) UnlockSurface;
  decltype(&::SDL_UpdateWindowSurface) UpdateWindowSurface;
  decltype(&::SDL_WaitEventTimeout) WaitEventTimeout;
  decltype(&::SDL_PollEvent) PollEvent;
  decltype(&::SDL_SetHint) SetHint;
  decltype(&::SDL_InitSubSystem) InitSubSystem;
  decltype(&::SDL_CreateWindow) CreateWindow;
  decltype(&::SDL_StartTextInput) StartTextInput;
  decltype(&::SDL_GetError) GetError;
};

const SdlApi* sdl = nullptr;

// How long the display may take to answer before the preview goes elsewhere.
constexpr int kDisplayAnswerMs = 3000;

// Loads SDL once; null, with the reason in `problem`, when it cannot be loaded.
const SdlApi* load_sdl(std::string& problem) {
  auto resolve = [](SharedLibrary& library, SdlApi& api) {
    library.resolve(api.GetWindowSize, "SDL_GetWindowSize");
    library.resolve(api.SetWindowSize, "SDL_SetWindowSize");
    library.resolve(api.ShowWindow, "SDL_ShowWindow");
    library.resolve(api.HideWindow, "SDL_HideWindow");
    library.resolve(api.DestroyWindow, "SDL_DestroyWindow");
    library.resolve(api.QuitSubSystem, "SDL_QuitSubSystem");
    library.resolve(api.Quit, "SDL_Quit");
    library.resolve(api.GetWindowSurface, "SDL_GetWindowSurface");
    library.resolve(api.LockSurface, "SDL_LockSurface");
    library.resolve(api.ConvertPixels, "SDL_ConvertPixels");
    library.resolve(api.UnlockSurface, "SDL_UnlockSurface");
    library.resolve(api.UpdateWindowSurface, "SDL_UpdateWindowSurface");
    library.resolve(api.WaitEventTimeout, "SDL_WaitEventTimeout");
    library.resolve(api.PollEvent, "SDL_PollEvent");
    library.resolve(api.SetHint, "SDL_SetHint");
    library.resolve(api.InitSubSystem, "SDL_InitSubSystem");
    library.resolve(api.CreateWindow, "SDL_CreateWindow");
    library.resolve(api.StartTextInput, "SDL_StartTextInput");
    library.resolve(api.GetError, "SDL_GetError");
  };
  return load_once<SdlApi>("libSDL2-2.0.so.0", resolve, problem);
}

// The keys typed ahead that the PC BIOS keyboard buffer holds.
constexpr std::size_t kTypeAhead = 15;

// The code a key-down event puts into the keyboard buffer, or -1 for none: printable
// characters come as text input instead, so that the shift state is applied.
int key_code(const SDL_KeyboardEvent& event) {
  const SDL_Keycode key = event.keysym.sym;
  const bool control = event.keysym.mod & KMOD_CTRL;
  if (control && key >= SDLK_a && key <= SDLK_z) return key - SDLK_a + 1;
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_ESCAPE: return 27;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    default: break;
  }
  if (key >= 32 && key < 127) return -1;
  switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK: case SDLK_MODE:
      return -1;
    default: return 0;  // a key with an extended code: its first code
  }
}

class WindowPresenter : public Presenter {
 public:
  explicit WindowPresenter(SDL_Window* window) : window_(window), stdin_keys_(STDIN_FILENO) {}
  ~WindowPresenter() override { shut_down(); }

  void show_graphics(const Frame& frame) override {
    if (window_ == nullptr) return;
    int width = 0, height = 0;
    sdl->GetWindowSize(window_, &width, &height);
    if (width != frame.width || height != frame.height) sdl->SetWindowSize(window_, frame.width, frame.height);
    sdl->ShowWindow(window_);
    draw(frame);
  }
  void refresh(const Frame& frame) override { draw(frame); }
  void leave_graphics(const Frame&) override {
    if (window_ != nullptr) sdl->HideWindow(window_);
    last_frame_ = nullptr;
    pump_events(0);
  }
  int wait_key(const Frame& frame) override {
    draw(frame);
    stdin_keys_.begin_wait();
    int key = kNoKey;
    for (;;) {
      pump_events(window_ != nullptr ? 20 : 0);
      if (!typed_.empty()) {
        key = typed_.front();
        typed_.pop_front();
        break;
      }
      if (window_ == nullptr) break;  // closed: counts as a key that is not "q"
      if (!stdin_keys_.ended()) {
        std::optional<int> from_stdin = stdin_keys_.read_key(10);
        if (from_stdin && !stdin_keys_.ended()) {
          key = *from_stdin;
          break;
        }
      }
    }
    stdin_keys_.end_wait();
    return key;
  }
  int refresh_interval_ms() const override { return 30; }
  void shut_down() override {
    if (shut_) return;
    shut_ = true;
    stdin_keys_.end_wait();
    if (window_ != nullptr) sdl->DestroyWindow(window_);
    window_ = nullptr;
    sdl->QuitSubSystem(SDL_INIT_VIDEO);
    sdl->Quit();
  }

 private:
  void draw(const Frame& frame) {
    last_frame_ = &frame;
    blit(frame);
    pump_events(0);
  }

  void blit(const Frame& frame) {
    if (window_ == nullptr || frame.width == 0 || frame.height == 0) return;
    SDL_Surface* surface = sdl->GetWindowSurface(window_);
    if (surface == nullptr || surface->w < frame.width || surface->h < frame.height) return;
    if (sdl->LockSurface(surface) != 0) return;
    sdl->ConvertPixels(frame.width, frame.height, SDL_PIXELFORMAT_RGB24, frame.rgb.data(), frame.width * 3,
                      surface->format->format, surface->pixels, surface->pitch);
    sdl->UnlockSurface(surface);
    sdl->UpdateWindowSurface(window_);
  }

  void type(int code) {
    if (code >= 0 && typed_.size() < kTypeAhead) typed_.push_back(code);
  }

  void pump_events(int wait_ms) {
    SDL_Event event;
    bool have = wait_ms > 0 ? sdl->WaitEventTimeout(&event, wait_ms) : sdl->PollEvent(&event);
    bool redraw = false;
    while (have) {
      switch (event.type) {
        case SDL_QUIT:
          close_window();
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) close_window();
          // A window drawn before it was mapped, or uncovered, shows nothing until redrawn.
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN)
            redraw = true;
          break;
        case SDL_KEYDOWN:
          type(key_code(event.key));
          break;
        case SDL_TEXTINPUT: {
          const unsigned char first = static_cast<unsigned char>(event.text.text[0]);
          if (first != 0) type(first < 0x80 ? first : 0);
          break;
        }
        default: break;
      }
      have = sdl->PollEvent(&event);
    }
    if (redraw && last_frame_ != nullptr) blit(*last_frame_);
  }

  void close_window() {
    if (window_ == nullptr) return;
    sdl->DestroyWindow(window_);
    window_ = nullptr;
  }

  SDL_Window* window_;
  const Frame* last_frame_ = nullptr;  // the device's frame, the page last drawn
  KeyReader stdin_keys_;
  std::deque<int> typed_;
  bool shut_ = false;
};

}  // namespace

bool have_window_support() { return true; }

std::unique_ptr<Presenter> make_window_presenter() {
  std::string problem;
  return make_window_presenter(problem);
}

std::unique_ptr<Presenter> make_window_presenter(std::string& problem) {
  // A display that accepts connections and never answers would stop SDL for good.
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') {
    problem = x_display_problem(display, kDisplayAnswerMs);
    if (!problem.empty()) return nullptr;
  }
  sdl = load_sdl(problem);
  if (sdl == nullptr) return nullptr;
  // Ctrl-C in the terminal should end the program, not become a window event.
  sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (sdl->InitSubSystem(SDL_INIT_VIDEO) != 0) {
    problem = sdl->GetError();
    return nullptr;
  }
  SDL_Window* window = sdl->CreateWindow("KALMOSA", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480,
                                        SDL_WINDOW_HIDDEN);
  if (window == nullptr) {
    problem = sdl->GetError();
    sdl->QuitSubSystem(SDL_INIT_VIDEO);
    sdl->Quit();
    return nullptr;
  }
  sdl->StartTextInput();
  return std::make_unique<WindowPresenter>(window);
}

}  // namespace kalmosa

#else

namespace kalmosa {

bool have_window_support() { return false; }
std::unique_ptr<Presenter> make_window_presenter() { return nullptr; }
std::unique_ptr<Presenter> make_window_presenter(std::string& problem) {
  problem = "this build has no window support";
  return nullptr;
}

}  // namespace kalmosa

#endif
