// The emulated video hardware: BIOS services, ports and memory of a VGA, an EGA with a
// colour or monochrome monitor, or a Hercules card, and the picture their monitor shows.
#include "screen/video_hardware.hpp"

#include <algorithm>
#include <cstring>

namespace kalmosa {

namespace {

// The low seven bits of a mode request are the mode number and the top bit asks to keep the video
// memory: 0x92 selects mode 0x12 without clearing its planes.
constexpr std::uint8_t kModeMask = 0x7F;
constexpr std::uint8_t kKeepMemory = 0x80;

// What the BIOS data area (segment 0040h) holds at these offsets: the current video mode,
// the cursor of page 0, and the CRT controller's index port (low byte first).
constexpr std::size_t kBiosVideoMode = 0x49;
constexpr std::size_t kBiosCursorColumn = 0x50;
constexpr std::size_t kBiosCursorRow = 0x51;
constexpr std::size_t kBiosCrtcPort = 0x63;

// Compares the bare mode number, so the keep-memory bit has to be masked off first; 0x90 would not
// match 0x10.
bool is_graphics_mode(std::uint8_t mode) { return mode == kEgaMonoMode || mode == kEgaColourMode || mode == kVgaMode; }
bool is_mono_mode(std::uint8_t mode) { return mode == kMonoTextMode || mode == kEgaMonoMode; }

// The palette the BIOS loads with a 16-colour mode, and with the monochrome graphics mode.
constexpr std::uint8_t kColourPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                             0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
constexpr std::uint8_t kMonoPalette[16] = {0x00, 0x08, 0x00, 0x00, 0x18, 0x18, 0x00, 0x00,
                                           0x00, 0x08, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00};

// Hercules 6845 settings as the BIOS of a monochrome adapter leaves them (text, 80 x 25).
constexpr std::uint8_t kHerculesTextCrtc[14] = {0x61, 0x50, 0x52, 0x0F, 0x19, 0x06, 0x19,
                                                0x19, 0x02, 0x0D, 0x0B, 0x0C, 0x00, 0x00};

// An EGA palette value rgbRGB as the colour monitor shows it: primaries 2/3, secondaries 1/3.
std::uint8_t ega_component(std::uint8_t value, int primary_bit, int secondary_bit) {
  // Each bit contributes its own share, and together they reach full brightness: primary alone
  // gives 0xAA, secondary alone 0x55, both 0xFF.
  return static_cast<std::uint8_t>(((value >> primary_bit) & 1) * 0xAA + ((value >> secondary_bit) & 1) * 0x55);
}

std::uint8_t six_to_eight_bits(std::uint8_t value) {
  // Scales with rounding so that the ends and the EGA levels come out exactly: 63 gives 255, 42
  // gives 170 (0xAA) and 21 gives 85 (0x55).
  return static_cast<std::uint8_t>(((value & 0x3F) * 255 + 31) / 63);
}

// The monochrome monitors: the EGA's intensity levels and the Hercules card's one colour.
constexpr std::uint8_t kMonoShades[4][3] = {{0, 0, 0}, {0x20, 0xB0, 0x20}, {0x10, 0x60, 0x10}, {0x40, 0xFF, 0x40}};

// Leaves the old pixel values in place where the buffer is reused, so a renderer must write each
// pixel of the new size. A size of 0 x 0 empties the frame.
void size_frame(Frame& frame, int width, int height) {
  frame.width = width;
  frame.height = height;
  frame.rgb.resize(static_cast<std::size_t>(width) * height * 3);
}

}  // namespace

// Powers the card up in its text mode. The planes are allocated before load_mode_registers runs
// because that call fills them with blanks. It is called directly and not through bios_set_mode,
// so the start-up mode does not count in mode_sets_.
VideoHardware::VideoHardware(Adapter adapter) : adapter_(adapter) {
  if (is_planar()) {
    for (auto& plane : planes_) plane.assign(kPlaneBytes, 0);
    load_mode_registers(adapter_ == Adapter::ega_mono ? kMonoTextMode : kColourTextMode);
  } else {
    // Covers both 32 KB pages from B0000h to BFFFFh; the upper one is reachable only while bit 1
    // of the configuration register is set.
    hercules_.assign(kHerculesBytes, 0);
    std::copy(std::begin(kHerculesTextCrtc), std::end(kHerculesTextCrtc), crtc_.begin());
    mode_ = kMonoTextMode;
    bios_data_[kBiosVideoMode] = mode_;
    bios_data_[kBiosCrtcPort] = 0xB4;
    bios_data_[kBiosCrtcPort + 1] = 0x03;
  }
}

std::uint8_t VideoHardware::bios_get_mode() const { return mode_; }

std::uint8_t VideoHardware::bios_display_combination() const {
  return adapter_ == Adapter::vga ? kVgaDisplayCombination : 0x00;
}

std::uint8_t VideoHardware::bios_ega_information() const {
  switch (adapter_) {
    case Adapter::vga:
    case Adapter::ega_colour: return 0x00;
    case Adapter::ega_mono: return 0x01;
    case Adapter::hercules: break;
  }
  // Distinct from the 0x00 and 0x01 of the two EGA monitor types, so a caller can tell an absent
  // EGA BIOS from a colour or monochrome one.
  return 0xFF;  // no EGA BIOS: the register comes back unchanged
}

void VideoHardware::bios_set_mode(std::uint8_t mode) {
  ++mode_sets_;
  load_mode_registers(mode);
}

// Puts the whole register state back to the defaults of the mode, so palette, DAC, CRTC and
// graphics controller changes made earlier do not survive a mode switch. Callers that want their
// own palette must load it after the switch. Video memory is the one thing the top bit of the
// request can preserve.
void VideoHardware::load_mode_registers(std::uint8_t requested) {
  const std::uint8_t mode = requested & kModeMask;
  mode_ = mode;
  bios_data_[kBiosVideoMode] = mode;
  bios_data_[kBiosCursorColumn] = 0;  // the cursor of page 0 goes home
  bios_data_[kBiosCursorRow] = 0;
  if (!is_planar()) {
    // A monochrome BIOS knows only its text mode.
    herc_mode_ = kHerculesTextControl;
    // Graphics programming of the 6845 is undone here, while herc_config_ stays as it was:
    // permission for graphics and the second page outlasts the mode switch.
    std::copy(std::begin(kHerculesTextCrtc), std::end(kHerculesTextCrtc), crtc_.begin());
    // Clears the lower 32 KB page only; the page at B8000h keeps its contents.
    if (!(requested & kKeepMemory)) std::fill(hercules_.begin(), hercules_.begin() + 0x8000, 0);
    return;
  }
  const bool graphics = is_graphics_mode(mode);
  const bool mono = is_mono_mode(mode);
  // The CRTC moves with the monitor type. Storing its port in the BIOS data area is what makes
  // crtc_port, and through it out_port, follow the switch: after mode 0x0F the bytes are B4h 03h
  // and writes to 3D4h have no effect.
  const std::uint16_t port = mono ? 0x3B4 : 0x3D4;
  bios_data_[kBiosCrtcPort] = static_cast<std::uint8_t>(port & 0xFF);
  bios_data_[kBiosCrtcPort + 1] = static_cast<std::uint8_t>(port >> 8);

  seq_ = {0x03, 0x01, 0x0F, 0x00, static_cast<std::uint8_t>(graphics ? 0x06 : 0x02)};
  gc_.fill(0);
  gc_[5] = graphics ? 0x00 : 0x10;
  // Bits 2 and 3 place the memory window. 0x05 gives map 1, the 64 KB at A000h; the text values
  // 0x0A and 0x0E give maps 2 and 3, so in text modes accesses at A000h do not reach the planes.
  gc_[6] = graphics ? 0x05 : (mono ? 0x0A : 0x0E);
  gc_[7] = 0x0F;
  // All bits writable, no set/reset and no logical function: planar_plain_writes holds right after
  // a mode switch, and fill_memory can take its fast path.
  gc_[8] = 0xFF;
  crtc_.fill(0);
  crtc_[0x13] = 0x28;  // 80 bytes per row; display start 0
  latches_.fill(0);
  const std::uint8_t* palette = mode == kEgaMonoMode ? kMonoPalette : kColourPalette;
  std::copy(palette, palette + 16, palette_.begin());
  overscan_ = 0;
  // The monochrome mode displays planes 0 and 2 only; data in planes 1 and 3 is stored but reads
  // as 0 when the picture is made.
  colour_plane_enable_ = mode == kEgaMonoMode ? 0x05 : 0x0F;
  if (adapter_ == Adapter::vga) {
    // The first 64 DAC entries hold the colours of the 6-bit palette values.
    dac_.fill(0);
    for (int i = 0; i < 64; ++i) {
      const std::uint8_t v = static_cast<std::uint8_t>(i);
      // Colours are reduced to the DAC's six bits. Value 0x14 has bits 2 and 4 set, so red is
      // 0xAA, stored as 42, green is 0x55, stored as 21, and blue is 0: the brown of colour 6.
      dac_[static_cast<std::size_t>(i) * 3 + 0] = static_cast<std::uint8_t>(ega_component(v, 2, 5) * 63 / 255);
      dac_[static_cast<std::size_t>(i) * 3 + 1] = static_cast<std::uint8_t>(ega_component(v, 1, 4) * 63 / 255);
      dac_[static_cast<std::size_t>(i) * 3 + 2] = static_cast<std::uint8_t>(ega_component(v, 0, 3) * 63 / 255);
    }
  }
  if (!(requested & kKeepMemory)) {
    if (graphics) {
      for (auto& plane : planes_) std::fill(plane.begin(), plane.end(), 0);
    } else {
      // Blanks with the normal attribute on the text pages.
      std::fill(planes_[0].begin(), planes_[0].begin() + 0x8000, 0x20);
      // Text modes keep characters in plane 0 and attributes in plane 1.
      std::fill(planes_[1].begin(), planes_[1].begin() + 0x8000, 0x07);
    }
  }
}

// Takes the position from the BIOS data area, so a program that writes bytes 50h and 51h of
// segment 0040h moves the cursor just as bios_set_cursor does. The call also counts itself in
// cursor_reads_.
void VideoHardware::bios_get_cursor(std::uint8_t& column, std::uint8_t& row) const {
  ++cursor_reads_;
  column = bios_data_[kBiosCursorColumn];
  row = bios_data_[kBiosCursorRow];
}

void VideoHardware::bios_set_cursor(std::uint8_t column, std::uint8_t row) {
  bios_data_[kBiosCursorColumn] = column;
  bios_data_[kBiosCursorRow] = row;
}

// The table must hold 17 bytes: 16 palette values and then the border colour. Each is cut to six
// bits, which on a VGA also keeps it within the first 64 DAC entries.
void VideoHardware::bios_set_all_palette(const std::uint8_t* table17) {
  if (!is_planar()) return;
  for (std::size_t i = 0; i < 16; ++i) palette_[i] = table17[i] & 0x3F;
  overscan_ = table17[16] & 0x3F;
}

void VideoHardware::bios_set_dac_block(int first, int count, const std::uint8_t* rgb) {
  if (adapter_ != Adapter::vga) return;  // the EGA BIOS has no such service
  for (int i = 0; i < count; ++i) {
    const int reg = first + i;
    // Ends the whole block at the first register outside 0 to 255: a start of 250 with a count of
    // 10 sets 250 to 255 and drops the rest, and a negative start sets nothing.
    if (reg < 0 || reg > 255) break;
    for (int c = 0; c < 3; ++c)
      dac_[static_cast<std::size_t>(reg) * 3 + static_cast<std::size_t>(c)] =
          rgb[static_cast<std::size_t>(i) * 3 + static_cast<std::size_t>(c)] & 0x3F;
  }
}

std::array<std::uint8_t, 3> VideoHardware::dac_entry(int index) const {
  // Takes the index modulo 256, so any value stays inside the table; the components come back as
  // stored, in six bits.
  const std::size_t at = static_cast<std::size_t>(index & 0xFF) * 3;
  return {dac_[at], dac_[at + 1], dac_[at + 2]};
}

std::uint16_t VideoHardware::crtc_port() const {
  if (!is_planar()) return 0x3B4;
  return static_cast<std::uint16_t>(bios_data_[kBiosCrtcPort] | (bios_data_[kBiosCrtcPort + 1] << 8));
}

// Registers are reached in two steps: one write to an index port selects, and later writes to the
// data port above it store. The index stays selected, so it need not be repeated. Data for an
// index beyond the register arrays is dropped.
void VideoHardware::out_port(std::uint16_t port, std::uint8_t value) {
  if (is_planar()) {
    switch (port) {
      case 0x3C4: seq_index_ = value; return;
      case 0x3C5: if (seq_index_ < kSeqCount) seq_[seq_index_] = value; return;
      case 0x3CE: gc_index_ = value; return;
      case 0x3CF: if (gc_index_ < kGcCount) gc_[gc_index_] = value; return;
      default: break;
    }
  } else {
    switch (port) {
      case 0x3B8: herc_mode_ = value; return;
      case 0x3BF: herc_config_ = value; return;
      default: break;
    }
  }
  // Compared outside the switches because the CRTC pair is not fixed: 3B4h/3B5h for monochrome and
  // 3D4h/3D5h for colour modes.
  if (port == crtc_port()) {
    crtc_index_ = value;
  } else if (port == crtc_port() + 1) {
    if (crtc_index_ < kCrtcCount) crtc_[crtc_index_] = value;
  }
}

// The 64 KB window at A000h reaches the planes when the graphics controller maps it there.
static bool window_at_a000(std::uint8_t misc) {
  const int map = (misc >> 2) & 3;
  return map == 0 || map == 1;
}

std::uint8_t VideoHardware::planar_read(std::uint32_t address) {
  // A read loads the latches from all four planes, not just the one returned. A later masked write
  // takes its protected bits from them, so such a write must be preceded by a read of the same
  // address.
  for (std::size_t p = 0; p < 4; ++p) latches_[p] = planes_[p][address];
  return latches_[gc_[4] & 3];
}

void VideoHardware::planar_write(std::uint32_t address, std::uint8_t value) {
  // Write mode 0, the only one the preview selects: rotate, set/reset, logical function,
  // then the bit mask chooses between the result and the latches.
  const int rotate = gc_[3] & 7;
  const int function = (gc_[3] >> 3) & 3;
  // Rotates right: 0x01 rotated by 3 becomes 0x20.
  const std::uint8_t rotated =
      rotate == 0 ? value : static_cast<std::uint8_t>((value >> rotate) | (value << (8 - rotate)));
  const std::uint8_t mask = gc_[8];
  for (std::size_t p = 0; p < 4; ++p) {
    // Planes left out of the sequencer's map mask keep their byte.
    if (!(seq_[2] & (1u << p))) continue;
    std::uint8_t data = rotated;
    // With set/reset enabled for a plane, the value written is ignored and the plane's set/reset
    // bit fills the byte.
    if (gc_[1] & (1u << p)) data = (gc_[0] & (1u << p)) ? 0xFF : 0x00;
    switch (function) {
      case 1: data &= latches_[p]; break;
      case 2: data |= latches_[p]; break;
      case 3: data ^= latches_[p]; break;
      default: break;
    }
    // Mask bits of 1 take the new data, bits of 0 the latch: data 0xAA, latch 0x0F and mask 0xF0
    // store 0xAF.
    planes_[p][address] = static_cast<std::uint8_t>((data & mask) | (latches_[p] & ~mask));
  }
}

bool VideoHardware::planar_plain_writes() const {
  // Under these settings neither the latches nor the old contents affect the result, which is what
  // lets fill_memory replace single writes by memset. The value then lands unchanged in the
  // enabled planes.
  return gc_[8] == 0xFF && (gc_[1] & 0x0F) == 0 && gc_[3] == 0;
}

std::uint8_t VideoHardware::read_memory(std::uint16_t segment, std::uint16_t offset) {
  // Segment times 16 plus offset: A400h:0000h is A4000h, byte 4000h of each plane.
  const std::uint32_t linear = (static_cast<std::uint32_t>(segment) << 4) + offset;
  if (linear >= 0x400 && linear < 0x500) return bios_data_[linear - 0x400];
  if (is_planar()) {
    if (linear >= 0xA0000 && linear < 0xB0000 && window_at_a000(gc_[6])) return planar_read(linear - 0xA0000);
  } else if (linear >= 0xB0000 && linear < 0xC0000) {
    const std::uint32_t at = linear - 0xB0000;
    if (at < 0x8000 || (herc_config_ & 0x02)) return hercules_[at];
  }
  // Addresses that nothing answers read as 0xFF, and write_memory ignores writes to them.
  return 0xFF;
}

void VideoHardware::write_memory(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  const std::uint32_t linear = (static_cast<std::uint32_t>(segment) << 4) + offset;
  if (linear >= 0x400 && linear < 0x500) {
    bios_data_[linear - 0x400] = value;
  } else if (is_planar()) {
    if (linear >= 0xA0000 && linear < 0xB0000 && window_at_a000(gc_[6])) planar_write(linear - 0xA0000, value);
  } else if (linear >= 0xB0000 && linear < 0xC0000) {
    const std::uint32_t at = linear - 0xB0000;
    if (at < 0x8000 || (herc_config_ & 0x02)) hercules_[at] = value;
  }
}

void VideoHardware::fill_memory(std::uint16_t segment, std::uint16_t offset, std::uint8_t value,
                                std::uint32_t count) {
  const std::uint32_t linear = (static_cast<std::uint32_t>(segment) << 4) + offset;
  // The fast path needs the range to stay inside the window and the offset not to pass FFFFh.
  // Offset FFF0h with 20h bytes wraps to 0000h in real-mode addressing, which only the byte loop
  // at the end reproduces.
  if (is_planar() && planar_plain_writes() && window_at_a000(gc_[6]) && linear >= 0xA0000 &&
      linear + count <= 0xB0000 && offset + count <= 0x10000) {
    // Ordinary writes of one value set each enabled plane to it.
    for (std::size_t p = 0; p < 4; ++p)
      if (seq_[2] & (1u << p)) std::memset(planes_[p].data() + (linear - 0xA0000), value, count);
    return;
  }
  // The range may reach into the page at B8000h only if the card has that page enabled; otherwise
  // the loop filters byte by byte.
  if (!is_planar() && linear >= 0xB0000 && linear + count <= 0xC0000 && offset + count <= 0x10000 &&
      (linear + count <= 0xB8000 || (herc_config_ & 0x02))) {
    std::memset(hercules_.data() + (linear - 0xB0000), value, count);
    return;
  }
  for (std::uint32_t i = 0; i < count; ++i)
    write_memory(segment, static_cast<std::uint16_t>(offset + i), value);
}

void VideoHardware::copy_to_memory(std::uint16_t segment, std::uint16_t offset, const std::uint8_t* bytes,
                                   std::uint32_t count) {
  // Goes through write_memory for each byte, so map mask, bit mask and offset wrapping apply as
  // for single writes.
  for (std::uint32_t i = 0; i < count; ++i)
    write_memory(segment, static_cast<std::uint16_t>(offset + i), bytes[i]);
}

bool VideoHardware::shows_graphics() const {
  if (is_planar()) return is_graphics_mode(mode_);
  // A Hercules card needs both the mode bit and the permission bit 0 of the configuration port;
  // setting only one still leaves text on the monitor.
  return (herc_mode_ & kHerculesGraphicsMode) && (herc_config_ & 0x01);
}

void VideoHardware::render(Frame& frame) const {
  if (!shows_graphics()) {
    // Text screens are not drawn: an empty frame tells the caller that there is no graphics page.
    size_frame(frame, 0, 0);
  } else if (is_planar()) {
    render_planar(frame);
  } else {
    render_hercules(frame);
  }
}

void VideoHardware::render_planar(Frame& frame) const {
  size_frame(frame, 640, mode_ == kVgaMode ? 480 : 350);
  // The display start selects the visible page: 40h in register 0Ch and 0 in 0Dh show the page
  // drawn at segment A400h.
  const std::uint32_t start = static_cast<std::uint32_t>(crtc_[0x0C] << 8 | crtc_[0x0D]);
  const std::uint32_t pitch = static_cast<std::uint32_t>(crtc_[0x13]) * 2;
  std::uint8_t colours[16][3];
  // The 16 colours are worked out once per frame, so the pixel loop only looks them up. Palette
  // and DAC changes therefore show at the next render.
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t value = palette_[static_cast<std::size_t>(i)];
    std::uint8_t* c = colours[i];
    if (adapter_ == Adapter::vga) {
      const std::size_t at = static_cast<std::size_t>(value & 0x3F) * 3;
      c[0] = six_to_eight_bits(dac_[at]);
      c[1] = six_to_eight_bits(dac_[at + 1]);
      c[2] = six_to_eight_bits(dac_[at + 2]);
    } else if (adapter_ == Adapter::ega_colour) {
      c[0] = ega_component(value, 2, 5);
      c[1] = ega_component(value, 1, 4);
      c[2] = ega_component(value, 0, 3);
    } else {
      // The monochrome monitor: plane 0 carries the video, plane 2 the intensity.
      const int shade = (i & 1) | ((i >> 1) & 2);
      std::memcpy(c, kMonoShades[shade], 3);
    }
  }
  std::uint8_t* out = frame.rgb.data();
  for (int y = 0; y < frame.height; ++y) {
    for (int xb = 0; xb < frame.width / 8; ++xb) {
      // Wraps at 64 KB, so a high display start continues at the beginning of the planes and never
      // reads past them.
      const std::uint32_t at = (start + static_cast<std::uint32_t>(y) * pitch + static_cast<std::uint32_t>(xb)) & 0xFFFF;
      std::uint8_t bits[4];
      for (std::size_t p = 0; p < 4; ++p) bits[p] = (colour_plane_enable_ & (1u << p)) ? planes_[p][at] : 0;
      for (int shift = 7; shift >= 0; --shift, out += 3) {
        // Each plane supplies one bit of the colour index, with bit 7 of a byte as the leftmost
        // pixel: a pixel set in planes 0 and 2 has index 5.
        const int index = ((bits[0] >> shift) & 1) | (((bits[1] >> shift) & 1) << 1) |
                          (((bits[2] >> shift) & 1) << 2) | (((bits[3] >> shift) & 1) << 3);
        std::memcpy(out, colours[index], 3);
      }
    }
  }
}

void VideoHardware::render_hercules(Frame& frame) const {
  // The 6845 gives the geometry: R1 character clocks of 16 pixels, R6 character rows of
  // R9 + 1 scan lines, each scan line of a character row in its own 2000h bank.
  const int row_bytes = std::min<int>(crtc_[1] * 2, 92);
  const int lines_per_row = (crtc_[9] & 0x1F) + 1;
  const int height = std::min<int>(crtc_[6] * lines_per_row, 480);
  size_frame(frame, row_bytes * 8, height);
  const std::uint32_t page = (herc_mode_ & kHerculesPage1) ? 0x8000 : 0;
  const bool video_on = herc_mode_ & kHerculesVideoOn;
  const std::uint8_t* lit = kMonoShades[3];
  const std::uint8_t* dark = kMonoShades[0];
  std::uint8_t* out = frame.rgb.data();
  for (int y = 0; y < height; ++y) {
    const std::uint32_t row_start =
        0x2000u * static_cast<std::uint32_t>(y % lines_per_row) + static_cast<std::uint32_t>(row_bytes) * static_cast<std::uint32_t>(y / lines_per_row);
    for (int xb = 0; xb < row_bytes; ++xb) {
      // The mask keeps the address inside the chosen 32 KB page. With video off the frame keeps
      // its size but is entirely dark.
      const std::uint8_t byte = video_on ? hercules_[page + ((row_start + static_cast<std::uint32_t>(xb)) & 0x7FFF)] : 0;
      for (int shift = 7; shift >= 0; --shift, out += 3) std::memcpy(out, (byte >> shift) & 1 ? lit : dark, 3);
    }
  }
}

}  // namespace kalmosa
