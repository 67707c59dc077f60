// A picture too large for 26 fonts gets, wherever it is refused, the hint with its size on
// paper and an -m that makes it fit, and the -m works: a phone's photograph as JPEG and as
// PNG and a large PGM, refused from their headers (at the defaults, with -ky, at -h150),
// and a black-and-white drawing refused while it is decoded. A black-and-white picture
// wider than 3000 pixels, which -m cannot scale, is told how to make it smaller first.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace kalmosa {
namespace {

using testing::RunResult;

const char kRefusal[] = "more than 26 fonts necessary, try a smaller bitmap\n";

// A grey picture of `width` x `height` (a gentle pattern, which the encoders keep small).
void write_pgm(const std::string& path, int width, int height) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << width << " " << height << "\n255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.put(static_cast<char>((x / 7 + y / 5) % 200 + 30));
}

// A drawing with a frame around it, so that its ink spans the whole picture.
void write_pbm(const std::string& path, int width, int height) {
  std::ofstream out(path, std::ios::binary);
  out << "P4\n" << width << " " << height << "\n";
  const int stride = (width + 7) / 8;
  for (int y = 0; y < height; ++y)
    for (int byte = 0; byte < stride; ++byte) {
      int bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = byte * 8 + bit;
        if (x < width && (x < 4 || y < 4 || x >= width - 4 || y >= height - 4 || (x + y) % 97 == 0)) bits |= 0x80 >> bit;
      }
      out.put(static_cast<char>(bits));
    }
}

// The option the hint suggests, or "" when there is none.
std::string suggested_option(const std::string& output) {
  std::smatch found;
  if (!std::regex_search(output, found, std::regex("such as (-[mn][0-9]+)[ \n]")) &&
      !std::regex_search(output, found, std::regex("then convert it with (-[mn][0-9]+)\n")))
    return "";
  return found[1];
}

TEST(TooManyFonts, PicturesRefusedFromTheirHeadersGetASizeOnPaperThatFits) {
  if (!testing::have_program("pnmtopng") || !testing::have_program("cjpeg")) GTEST_SKIP() << "netpbm is not installed";
  testing::ScratchDir dir;
  write_pgm("source.pgm", 4000, 3000);
  ASSERT_EQ(testing::run_command({"sh", "-c", "pnmtopng source.pgm > phone.png && cjpeg source.pgm > phone.jpg"})
                .exit_status,
            0);
  write_pgm("large.pgm", 2400, 1800);
  const struct {
    std::vector<std::string> parameters;
    const char* hint;
  } cases[] = {
      {{"phone.jpg"}, "at 300 dpi the picture would be 339 x 254 mm; give its width on paper, such as -m200"},
      {{"phone.png"}, "at 300 dpi the picture would be 339 x 254 mm; give its width on paper, such as -m200"},
      {{"large.pgm"}, "at 300 dpi the picture would be 406 x 305 mm; give its width on paper, such as -m200"},
      {{"-ky", "phone.jpg"}, "at 300 dpi the picture would be 339 x 254 mm; give its width on paper, such as -m200"},
      {{"-ky", "large.pgm"}, "at 300 dpi the picture would be 406 x 305 mm; give its width on paper, such as -m200"},
      {{"-h150", "phone.png"}, "at 150 dpi the picture would be 677 x 508 mm; give its width on paper, such as -m200"},
      {{"-h150", "large.pgm"}, "at 150 dpi the picture would be 813 x 610 mm; give its width on paper, such as -m200"},
      // As the LaTeX package converts: the size in the document's words too.
      {{"--folder=out", "phone.jpg"},
       "at 300 dpi the picture would be 339 x 254 mm; give its width on paper, such as -m200 (in LaTeX, width=200mm)"},
  };
  for (const auto& c : cases) {
    const std::string what = c.parameters.back() + (c.parameters.size() > 1 ? " " + c.parameters[0] : "");
    const RunResult refused = testing::run_in_process(c.parameters);
    EXPECT_EQ(refused.exit_status, 1) << what << "\n" << refused.output;
    EXPECT_NE(refused.output.find(std::string(kRefusal) + "kalmosa: hint: " + c.hint + "\n"), std::string::npos)
        << what << "\n" << refused.output;
    // Refused from the header, before any halftoning.
    EXPECT_EQ(refused.output.find("Dithering"), std::string::npos) << what;
    std::vector<std::string> with_hint = c.parameters;
    const std::string option = suggested_option(refused.output);
    ASSERT_FALSE(option.empty()) << what << "\n" << refused.output;
    with_hint.insert(with_hint.begin(), option);
    const RunResult converted = testing::run_in_process(with_hint);
    EXPECT_EQ(converted.exit_status, 0) << what << " " << option << "\n" << converted.output;
  }
}

TEST(TooManyFonts, ABlackAndWhitePictureRefusedWhileDecodedGetsTheHintToo) {
  testing::ScratchDir dir;
  // At 600 dpi 10 x 14 cells of 296 x 300 pixels, five to a font: 28 fonts.
  write_pbm("drawing.pbm", 2900, 4200);
  const RunResult refused = testing::run_in_process({"-h600", "drawing.pbm"});
  EXPECT_EQ(refused.exit_status, 1) << refused.output;
  EXPECT_NE(refused.output.find(std::string(kRefusal) + "kalmosa: hint: at 600 dpi the picture would be 123 x 178 mm; "
                                "give its width on paper, such as -m110\n"),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(testing::run_in_process({"-m110", "-h600", "drawing.pbm"}).exit_status, 0);
}

TEST(TooManyFonts, ABlackAndWhitePictureTooWideToScaleIsToldHowToMakeItSmaller) {
  if (!testing::have_program("pamscale") || !testing::have_program("pamditherbw")) GTEST_SKIP() << "netpbm is not installed";
  testing::ScratchDir dir;
  write_pbm("wide.pbm", 4000, 3000);
  const RunResult refused = testing::run_in_process({"wide.pbm"});
  EXPECT_EQ(refused.exit_status, 1) << refused.output;
  EXPECT_NE(refused.output.find(std::string(kRefusal) +
                                "kalmosa: hint: at 300 dpi the picture would be 339 x 254 mm, and a black-and-white "
                                "picture wider than 3000 pixels cannot be scaled: make it at most 3000 pixels wide first "
                                "(netpbm: pamscale -width=3000 | pamditherbw -threshold | pamtopnm), then convert it "
                                "with -m200\n"),
            std::string::npos)
      << refused.output;
  // -m alone cannot do it; the way the hint says can.
  EXPECT_EQ(testing::run_in_process({"-m200", "wide.pbm"}).exit_status, 1);
  ASSERT_EQ(testing::run_command({"sh", "-c", "pamscale -width=3000 wide.pbm | pamditherbw -threshold | pamtopnm > "
                                              "smaller.pbm"})
                .exit_status,
            0);
  EXPECT_EQ(testing::run_in_process({suggested_option(refused.output), "smaller.pbm"}).exit_status, 0);
}

}  // namespace
}  // namespace kalmosa
