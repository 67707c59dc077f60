// A conversion with -a for the preview tests: the adapter, the presentation and the key
// input are chosen by the test; the page can be read back from the emulated memory.
#pragma once

#include <array>
#include <fstream>
#include <istream>
#include <map>
#include <sstream>
#include <string>

#include "screen/preview.hpp"
#include "screen/screen_device.hpp"

namespace kalmosa::testing {

struct PreviewRun {
  explicit PreviewRun(const std::string& adapter, const std::string& key_input = "",
                      const std::string& preview = "none")
      : keys(key_input),
        console(&keys),
        env(std::map<std::string, std::string>{{"KALMOSA_PREVIEW", preview}, {"KALMOSA_ADAPTER", adapter}}),
        run(console, env, true) {
    run.detect_adapter();
  }
  VideoHardware& hw() { return run.screen->hardware; }
  // Graphics mode and a cleared page, as at the start of the grey preview or a character.
  void start_page() {
    run.set_display_mode(true);
    run.clear_graphics_page();
  }
  // A byte of the displayed page; on EGA/VGA all four planes must agree, else -1.
  int page_byte(std::uint32_t offset) {
    if (!run.display.is_ega_vga) return hw().hercules_memory()[0x8000 + offset];
    const int value = hw().plane(0)[0x4000 + offset];
    for (int p = 1; p < 4; ++p)
      if (hw().plane(p)[0x4000 + offset] != value) return -1;
    return value;
  }
  Frame frame() {
    Frame f;
    hw().render(f);
    return f;
  }

  std::istringstream keys;
  Console console;
  Environment env;
  Preview run;
};

// A binary PPM as ImageMagick writes it (comments allowed in the header).
inline bool read_ppm(const std::string& path, Frame& frame) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  auto next_number = [&in]() {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    int value = -1;
    in >> value;
    return value;
  };
  frame.width = next_number();
  frame.height = next_number();
  const int maximum = next_number();
  if (magic != "P6" || maximum != 255 || frame.width <= 0 || frame.height <= 0) return false;
  in.get();
  frame.rgb.resize(static_cast<std::size_t>(frame.width) * frame.height * 3);
  in.read(reinterpret_cast<char*>(frame.rgb.data()), static_cast<std::streamsize>(frame.rgb.size()));
  return static_cast<bool>(in);
}

inline std::array<int, 3> pixel(const Frame& f, int x, int y) {
  const std::uint8_t* p = f.rgb.data() + (static_cast<std::size_t>(y) * f.width + x) * 3;
  return {p[0], p[1], p[2]};
}

}  // namespace kalmosa::testing
