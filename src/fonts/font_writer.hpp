// The font-file writer of a run, chosen once: PK files, or PXL files with -p. The
// generation loop talks only to this interface.
#pragma once

#include <memory>

namespace kalmosa {

struct RunState;
struct FontWork;

class FontFileWriter {
 public:
  virtual ~FontFileWriter() = default;
  // Before the characters of `font` are gathered into the raster_buffer. False when the
  // font's file cannot be created (io_code set, font_path naming it).
  virtual bool prepare(int font) = 0;
  // Once all characters of `font` lie in the raster_buffer: open its file, put each
  // character present, finish (write, close, report, clear the character positions).
  virtual void open(int font) = 0;
  virtual void put_character(int font, int code) = 0;
  virtual void finish(int font) = 0;
};

std::unique_ptr<FontFileWriter> make_font_writer(RunState& run, FontWork& fw);

}  // namespace kalmosa
