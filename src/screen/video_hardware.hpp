// The emulated PC video hardware the preview drives: the BIOS video services it calls,
// the I/O ports of the EGA/VGA sequencer, graphics controller and CRT controller or of the
// Hercules card, the video memory behind segments A000h and B000h, and the picture the
// monitor would show, rendered as RGB.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "screen/preview.hpp"

namespace kalmosa {

// What the monitor shows while the adapter is in graphics mode: RGB, 3 bytes per pixel,
// rows from the top. The storage is sized for the largest page once and reused.
struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// The bits of the Hercules mode control port (3B8h).
inline constexpr std::uint8_t kHerculesGraphicsMode = 0x02;
inline constexpr std::uint8_t kHerculesVideoOn = 0x08;
inline constexpr std::uint8_t kHerculesPage1 = 0x80;

class VideoHardware {
 public:
  explicit VideoHardware(Adapter adapter);

  Adapter adapter() const { return adapter_; }

  // BIOS video services of interrupt 10h, one method per service the preview calls.
  std::uint8_t bios_get_mode() const;                           // AH=0Fh: AL
  std::uint8_t bios_display_combination() const;                // AX=1A00h: AL (1Ah on a VGA)
  std::uint8_t bios_ega_information() const;                    // AH=12h BL=10h BH=FFh: BH
  void bios_set_mode(std::uint8_t mode);                        // AH=00h; bit 7 keeps the memory
  void bios_get_cursor(std::uint8_t& column, std::uint8_t& row) const;  // AH=03h, page 0
  void bios_set_cursor(std::uint8_t column, std::uint8_t row);  // AH=02h, page 0
  void bios_set_all_palette(const std::uint8_t* table17);       // AX=1002h: 16 registers, overscan
  void bios_set_dac_block(int first, int count, const std::uint8_t* rgb);  // AX=1012h

  void out_port(std::uint16_t port, std::uint8_t value);

  // CPU access to memory at segment:offset. Only the BIOS data area (0040h), the EGA/VGA
  // window A000h-AFFFh and the Hercules memory B000h-BFFFh exist; other reads give FFh and
  // other writes are lost, as on an empty bus.
  std::uint8_t read_memory(std::uint16_t segment, std::uint16_t offset);
  void write_memory(std::uint16_t segment, std::uint16_t offset, std::uint8_t value);
  // REP STOSB and REP MOVSB: every byte goes through the same path as a single write.
  void fill_memory(std::uint16_t segment, std::uint16_t offset, std::uint8_t value, std::uint32_t count);
  void copy_to_memory(std::uint16_t segment, std::uint16_t offset, const std::uint8_t* bytes,
                      std::uint32_t count);

  // True while the monitor shows a graphics page rather than the text screen.
  bool shows_graphics() const;
  // Renders the displayed graphics page; leaves the frame empty in text mode.
  void render(Frame& frame) const;

  // Inspection, for the tests and the presentation.
  static constexpr std::uint32_t kPlaneBytes = 0x10000;
  static constexpr std::uint32_t kHerculesBytes = 0x10000;
  const std::uint8_t* plane(int index) const { return planes_[static_cast<std::size_t>(index & 3)].data(); }
  const std::uint8_t* hercules_memory() const { return hercules_.data(); }
  std::uint8_t graphics_register(int index) const { return gc_[static_cast<std::size_t>(index % kGcCount)]; }
  std::uint8_t sequencer_register(int index) const { return seq_[static_cast<std::size_t>(index % kSeqCount)]; }
  std::uint8_t crtc_register(int index) const { return crtc_[static_cast<std::size_t>(index % kCrtcCount)]; }
  std::uint8_t palette_register(int index) const { return palette_[static_cast<std::size_t>(index & 15)]; }
  std::array<std::uint8_t, 3> dac_entry(int index) const;
  std::uint8_t current_mode() const { return mode_; }
  int mode_sets() const { return mode_sets_; }
  int cursor_reads() const { return cursor_reads_; }

 private:
  static constexpr std::size_t kGcCount = 9;
  static constexpr std::size_t kSeqCount = 5;
  static constexpr std::size_t kCrtcCount = 25;
  // The Hercules mode control as a monochrome BIOS leaves it: text, blinking, video on.
  static constexpr std::uint8_t kHerculesTextControl = 0x20 | kHerculesVideoOn;

  bool is_planar() const { return adapter_ != Adapter::hercules; }
  std::uint8_t planar_read(std::uint32_t address);
  void planar_write(std::uint32_t address, std::uint8_t value);
  bool planar_plain_writes() const;
  void load_mode_registers(std::uint8_t mode);
  std::uint16_t crtc_port() const;
  void render_planar(Frame& frame) const;
  void render_hercules(Frame& frame) const;

  Adapter adapter_;
  std::uint8_t mode_ = kColourTextMode;
  int mode_sets_ = 0;
  mutable int cursor_reads_ = 0;
  std::array<std::uint8_t, 256> bios_data_{};  // segment 0040h

  // EGA/VGA
  std::array<std::vector<std::uint8_t>, 4> planes_;
  std::array<std::uint8_t, 4> latches_{};
  std::array<std::uint8_t, kSeqCount> seq_{};
  std::array<std::uint8_t, kGcCount> gc_{};
  std::array<std::uint8_t, kCrtcCount> crtc_{};
  std::uint8_t seq_index_ = 0;
  std::uint8_t gc_index_ = 0;
  std::uint8_t crtc_index_ = 0;
  std::array<std::uint8_t, 16> palette_{};
  std::uint8_t overscan_ = 0;
  std::uint8_t colour_plane_enable_ = 0x0F;
  std::array<std::uint8_t, 256 * 3> dac_{};  // 6-bit red, green, blue

  // Hercules
  std::vector<std::uint8_t> hercules_;  // B000:0000 .. B000:FFFF, page 1 from 8000h
  std::uint8_t herc_config_ = 0;        // port 3BFh
  std::uint8_t herc_mode_ = kHerculesTextControl;  // port 3B8h
};

}  // namespace kalmosa
