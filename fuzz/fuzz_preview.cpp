// The preview operations in any order with any arguments, on every emulated adapter: the
// first byte chooses the adapter and the key, the rest is a list of operations. No
// operation may reach outside the video memory or the caller's bytes.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "screen/preview.hpp"
#include "screen/screen_device.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const char* const kAdapters[] = {"vga", "ega", "ega-mono", "hercules"};
  std::istringstream keys(std::string(1, (data[0] & 4) ? 'q' : ' '));
  kalmosa::Console console(&keys);
  kalmosa::Environment env(std::map<std::string, std::string>{{"KALMOSA_PREVIEW", "none"},
                                                              {"KALMOSA_ADAPTER", kAdapters[data[0] & 3]}});
  kalmosa::Preview run(console, env, true);
  const int max_grey = data[0] >> 3;
  std::vector<std::uint8_t> bytes;
  std::size_t at = 1;
  auto next = [&]() { return at < size ? data[at++] : std::uint8_t{0}; };
  while (at < size) {
    const std::uint8_t op = next();
    switch (op % 9) {
      case 0: run.detect_adapter(); break;
      case 1: run.set_display_mode(true); break;
      case 2: run.set_display_mode(false); break;
      case 3: run.clear_graphics_page(); break;
      case 4: run.begin_grey_preview(); break;
      case 5: {
        // A row of up to 8191 greys (beyond 15 too), repeating the input's bytes.
        const int count = (next() << 8 | next()) & 0x1FFF;
        bytes.assign(static_cast<std::size_t>(count), 0);
        for (int i = 0; i < count; ++i) bytes[static_cast<std::size_t>(i)] = data[(at + static_cast<std::size_t>(i)) % size];
        run.draw_grey_row(bytes.data(), count, max_grey);
        break;
      }
      case 6: run.end_grey_preview(); break;
      case 7: {
        const int count = next() % 160;
        const int row = static_cast<std::int16_t>(next() << 8 | next());
        bytes.assign(static_cast<std::size_t>(count), next());
        run.show_char_row(bytes.data(), count, row);
        break;
      }
      default: run.reset_char_offset(); break;
    }
  }
  // What the monitor shows after it all, from whatever the registers hold.
  if (run.screen) {
    kalmosa::Frame frame;
    run.screen->hardware.render(frame);
  }
  run.shut_down();
  return 0;
}
