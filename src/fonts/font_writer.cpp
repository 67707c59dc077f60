#include "fonts/font_writer.hpp"

#include "fonts/font_work.hpp"
#include "fonts/fonts.hpp"
#include "fonts/pk_writer.hpp"

namespace kalmosa {

namespace {

// PK: the file is made, packed and written as a whole once the font is complete.
class PkFontWriter final : public FontFileWriter {
 public:
  PkFontWriter(RunState& run, FontWork& fw) : run_(run), fw_(fw) {}
  bool prepare(int font) override {
    if (font == 0) fw_.raster.write_position = 4;
    return true;
  }
  void open(int font) override { open_pk_file(run_, fw_, font); }
  void put_character(int font, int code) override { pack_character(run_, fw_, font, code); }
  void finish(int font) override { finish_pk_file(run_, fw_, font); }

 private:
  RunState& run_;
  FontWork& fw_;
};

// PXL: the file is made before the rasters are gathered, since the raster_buffer becomes
// its image; the characters are already in place when the font is complete.
class PxlFontWriter final : public FontFileWriter {
 public:
  PxlFontWriter(RunState& run, FontWork& fw) : run_(run), fw_(fw) {}
  bool prepare(int font) override { return open_pxl_file(run_, fw_, font); }
  void open(int) override {}
  void put_character(int, int) override {}
  void finish(int font) override { finish_pxl_file(run_, fw_, font); }

 private:
  RunState& run_;
  FontWork& fw_;
};

}  // namespace

std::unique_ptr<FontFileWriter> make_font_writer(RunState& run, FontWork& fw) {
  if (run.settings.write_pxl) return std::make_unique<PxlFontWriter>(run, fw);
  return std::make_unique<PkFontWriter>(run, fw);
}

}  // namespace kalmosa
