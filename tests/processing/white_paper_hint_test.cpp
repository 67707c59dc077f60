// A grey or colour picture that is mostly pure white gets one hint after its analysis: -wy
// prints that white as a light grey, -wn leaves it paper.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.hpp"
#include "support/picture_fixtures.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

const std::string kAnalysed = "Analysing and optimizing the picture\n";

// An 8-bit grey PNG of 90 x 40 pixels, made by Pillow: its first `white` columns pure
// white, the next `transparent` ones white and wholly transparent, the rest a ramp of
// greys below white; `negative` turns every sample into 255 less it. `colour`: an RGBA
// PNG of the same, the ramp in browns, whose white is 252 by the colour formula.
bool make_picture(const std::string& name, int white, int transparent, bool negative = false, bool colour = false) {
  return encode("/usr/bin/python3 -c \"from PIL import Image\ncolour = " + std::string(colour ? "True" : "False") +
                "\nim = Image.new('RGBA' if colour else 'LA', (90, 40))\n"
                "for x in range(90):\n  for y in range(40):\n"
                "    v = 255 if x < " + std::to_string(white + transparent) + " else (x * 37 + y * 11) % 250\n"
                "    v = 255 - v if " + (negative ? "True" : "False") + " else v\n"
                "    a = 0 if " + std::to_string(white) + " <= x < " + std::to_string(white + transparent) + " else 255\n"
                "    im.putpixel((x, y), ((v, v, v) if v == 255 else (v, v * 2 // 3, v // 3)) + (a,) if colour else (v, a))\n"
                "im.save('" + name + "')\"");
}

TEST(WhitePaperHint, MoreThanAThirdOfPureWhiteAtTheDefaultWhiteDot) {
  ScratchDir dir;
  struct Case {
    const char* what;
    int white;
    int transparent;
    bool negative;
    std::vector<std::string> options;
    std::string hint;  // empty: none
    bool colour = false;
  };
  const std::string hint = "% of the picture is pure white, which -wy prints as a light grey; -wn leaves it paper\n";
  const Case cases[] = {
      {"more than a third", 31, 0, false, {}, "kalmosa: hint: 34" + hint},
      {"a third exactly", 30, 0, false, {}, ""},
      {"with -wn", 60, 0, false, {"-wn"}, ""},
      {"transparent white is paper already", 20, 40, false, {}, ""},
      {"white of an inverted picture", 50, 0, true, {"-iy"}, "kalmosa: hint: 55" + hint},
      {"black of an inverted picture", 0, 0, false, {"-iy"}, ""},
      {"the white of a colour picture", 31, 0, false, {}, "kalmosa: hint: 34" + hint, true},
      {"a colour picture's transparent white", 20, 40, false, {}, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(make_picture("pic.png", c.white, c.transparent, c.negative, c.colour));
    std::vector<std::string> parameters = c.options;
    parameters.push_back("pic.png");
    TestConversion t;
    EXPECT_EQ(run_kalmosa(t.run, parameters), 0) << t.console.captured();
    const std::string& all = t.console.captured();
    if (c.hint.empty()) {
      EXPECT_EQ(all.find("pure white"), std::string::npos) << all;
      continue;
    }
    // Right after the lines of the analysis, on standard error, once.
    EXPECT_NE(all.find(kAnalysed + c.hint + "Dithering the picture\n"), std::string::npos) << all;
    EXPECT_EQ(t.console.captured_diagnostics(), c.hint);
  }
}

}  // namespace
}  // namespace kalmosa::testing
