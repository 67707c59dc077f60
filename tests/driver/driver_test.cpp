// The driver's pure steps: the reader chosen by the extension, the names, and the
// largest character cell.
#include <gtest/gtest.h>

#include <sstream>

#include "driver/driver.hpp"
#include "driver/formats.hpp"
#include "run/stops.hpp"
#include "support/test_support.hpp"

namespace kalmosa {
namespace {

using testing::TestConversion;

// The letter-case rule belongs to the format: photo.Gif finds no reader although photo.gif and
// photo.GIF do, while a.PnG is accepted as PNG. Only the last extension of the file's own name
// counts, so a.gif.raw and dir.gif/photo have none.
TEST(Driver, ReaderChosenByExactExtension) {
  const Decoder none;
  const std::pair<const char*, Decoder> cases[] = {
      {"photo.gif", reader_of("GIF")}, {"photo.GIF", reader_of("GIF")}, {"photo.Gif", none},
      {"a.tif", reader_of("TIFF")},    {"a.TIFF", reader_of("TIFF")},   {"a.pcx", reader_of("PCX")},
      {"a.lbm", reader_of("IFF")},     {"a.IFF", reader_of("IFF")},     {"a.bmp", reader_of("BMP")},
      {"a.IMG", reader_of("GEM IMG")},     {"a.cut", reader_of("CUT")},     {"photo", none},
      {"../pics/photo", none},      {"a.gif.raw", none},          {"dir.gif/photo", none},
      {"a.PnG", reader_of("PNG")},     {"a.JPEG", reader_of("JPEG")},   {"a.Pgm", reader_of("netpbm")},
      {"a.Tif", none},              {"photo.", none},
  };
  for (auto [path, reader] : cases) {
    const PictureFormat* format = format_for_path(path);
    // A path without a format compares as the default-constructed Decoder, the same value the
    // table uses for no reader.
    EXPECT_EQ(format != nullptr ? format->decode : none, reader) << path;
  }
}

struct NameCase {
  const char* input;
  const char* tex_arg;  // nullptr: no -f
  const char* tex_name;
  const char* font_name;
};

// The name is what follows the last slash or backslash, up to its first dot, cut to 7 characters
// and lowered for TeX, raised for the font. The cut comes before the digit check: picture12 passes
// as picture. Digits in a folder, or in a file name that -f overrides, do no harm.
TEST(Driver, NamesFromPictureOrOption) {
  const NameCase cases[] = {
      {"C:\\PICS\\Tiger.PCX", nullptr, "tiger", "TIGER"},
      {"pics/tiger.pcx", nullptr, "tiger", "TIGER"},
      {"a.b/c\\Photo.x.y", nullptr, "photo", "PHOTO"},
      {"x.pcx", "MyPicture", "mypictu", "MYPICTU"},
      {"picture12.pcx", nullptr, "picture", "PICTURE"},
      {"dir9/pic.raw", nullptr, "pic", "PIC"},
      {"my-pic_.raw", nullptr, "my-pic_", "MY-PIC_"},
      {"pic12.raw", "pict", "pict", "PICT"},
  };
  for (const NameCase& c : cases) {
    TestConversion t;
    RunState& run = t.run;
    run.settings.input_path = c.input;
    if (c.tex_arg != nullptr) {
      run.settings.tex_name_given = true;
      run.settings.tex_name_arg = c.tex_arg;
    }
    derive_names(run);
    EXPECT_EQ(run.tex_name, c.tex_name) << c.input;
    EXPECT_EQ(run.font_name, c.font_name) << c.input;
  }
}

TEST(Driver, NamesWithDigitsAreRefused) {
  struct Case {
    const char *input, *arg, *suggestion;
  };
  // The suggestion is the refused name without its digits, ab1 giving ab; when nothing is left, as
  // with 12, it is picture.
  const Case cases[] = {{"pic1.raw", nullptr, "pic"}, {"pic.raw", "ab1", "ab"}, {"pic.raw", "12", "picture"}};
  for (auto [input, arg, suggestion] : cases) {
    // A new conversion for each case, because the whole of the captured diagnostics is compared
    // below.
    TestConversion t;
    RunState& run = t.run;
    Console& console = t.console;
    run.settings.input_path = input;
    if (arg != nullptr) {
      run.settings.tex_name_given = true;
      run.settings.tex_name_arg = arg;
    }
    try {
      derive_names(run);
      // Without this, a name that is wrongly accepted would pass unnoticed, as the checks stand in
      // the handler.
      ADD_FAILURE() << input << " was accepted";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exit_status, 1);
      EXPECT_EQ(console.captured_diagnostics(),
                std::string("no digits allowed in name of font\n"
                            "kalmosa: hint: TeX command names take letters A-Z, a-z only; name the picture with -f, "
                            "such as -f") +
                    suggestion + "\n");
    }
  }
}

TEST(Driver, LargestCharacterCell) {
  struct Case {
    double h, v;
    std::int32_t width, height;
  };
  // Each side is half the resolution, at most 480, with the ratio of the sides kept. For 1150 x
  // 2000 the halves 575 and 1000 shrink by 0.48 to 276 and 480; the width then drops to a multiple
  // of 8, 272. The height is not rounded so, and a width below 8, as 7.7 from 15.4, becomes 0.
  const Case cases[] = {{300, 300, 144, 150},  {1500, 1500, 480, 480}, {1150, 2000, 272, 480},
                        {2000, 1150, 480, 276}, {100, 50, 48, 25},      {15.4, 300, 0, 150}};
  for (const Case& c : cases) {
    TestConversion t;
    RunState& run = t.run;
    run.settings.h_resolution = c.h;
    run.settings.v_resolution = c.v;
    compute_max_char_size(run);
    EXPECT_EQ(run.max_char_width, c.width) << c.h << " x " << c.v;
    EXPECT_EQ(run.max_char_height, c.height) << c.h << " x " << c.v;
    EXPECT_EQ(run.max_char_width % 8, 0);
  }
}

}  // namespace
}  // namespace kalmosa
