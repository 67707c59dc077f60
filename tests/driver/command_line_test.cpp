// The command line: option values, the scan, and the defaults and limits.
#include <gtest/gtest.h>

#include <functional>

#include "driver/command_line.hpp"

namespace kalmosa {
namespace {

// Appends the picture name "pic" after the options under test, so that the scan has a name to end
// with. The corrections are handed out on request; warnings are dropped, and tests that need them
// call parse_parameters themselves.
Settings scan(std::vector<std::string> parameters, std::vector<std::string>* sorry = nullptr) {
  parameters.push_back("pic");
  ParsedParameters parsed = parse_parameters(parameters);
  if (sorry != nullptr) *sorry = parsed.corrections;
  return parsed.settings;
}

TEST(Settings, DefaultsWithoutOptions) {
  Settings s = scan({});
  EXPECT_EQ(s.input_path, "pic");
  EXPECT_EQ(s.h_resolution, 300.0);
  EXPECT_EQ(s.v_resolution, 300.0);
  EXPECT_EQ(s.grey_rect_width, 2);
  EXPECT_EQ(s.grey_rect_height, 2);
  EXPECT_EQ(s.bits_per_sample, 8);
  EXPECT_EQ(s.gradation, 70.0);
  EXPECT_EQ(s.gradation_area, 70);
  EXPECT_EQ(s.repeat_h, 1);
  EXPECT_TRUE(s.stretch_ega);
  EXPECT_TRUE(s.white_light_grey);
  EXPECT_TRUE(s.distribute_errors);
  // One check covers five switches that must be off; if it fails, the message does not tell which
  // of them was on.
  EXPECT_FALSE(s.show_on_screen || s.grey_pixels || s.invert_pixels || s.write_pxl || s.separate_grey_dots);
}

// Each case carries its own check, because the options touch different fields and some cases look
// at two of them.
struct OptionCase {
  std::vector<std::string> parameters;
  std::function<bool(const Settings&)> holds;
  const char* what;
};

TEST(Settings, OptionsDefaultsAndLimits) {
  const auto carried = [](const Settings& s) { return s.halftone_method == HalftoneMethodKind::carried_error; };
  const auto clustered = [](const Settings& s) { return s.halftone_method == HalftoneMethodKind::clustered_cells; };
  // The yes/no options compare the whole value: -a and -k turn on for exactly y or Y, -e turns off
  // for exactly n or N, and -r doubles for the small y alone. Numbers are cut to their field
  // before the limits apply: -u258 is 256 + 2 and gives 2, -z300 gives 300 - 256 = 44, -z-1
  // becomes 255 and then 99, and -l70000 gives 70000 - 65536 = 4464. The -b value must stay below
  // 4 * u * c, so with -u2 -c2 the limit is 16 and 15 is the largest kept.
  const OptionCase cases[] = {
      {{"-a"}, [](const Settings& s) { return !s.show_on_screen; }, "-a empty is no"},
      {{"-ay"}, [](const Settings& s) { return s.show_on_screen; }, "-ay"},
      {{"-aY"}, [](const Settings& s) { return s.show_on_screen; }, "-aY"},
      {{"-ayes"}, [](const Settings& s) { return !s.show_on_screen; }, "-ayes is no"},
      {{"-A", "-AY"}, [](const Settings& s) { return s.show_on_screen; }, "upper-case letter"},
      {{"-e"}, [](const Settings& s) { return s.stretch_ega; }, "-e empty keeps stretching"},
      {{"-en"}, [](const Settings& s) { return !s.stretch_ega; }, "-en"},
      {{"-eN"}, [](const Settings& s) { return !s.stretch_ega; }, "-eN"},
      {{"-eno"}, [](const Settings& s) { return s.stretch_ega; }, "-eno keeps stretching"},
      {{}, clustered, "-k off by default"},
      {{"-ky"}, carried, "-ky"},
      {{"-KY"}, carried, "-KY"},
      {{"-ky", "-kn"}, clustered, "-kn after -ky"},
      {{"-kyes"}, clustered, "-kyes is no"},
      {{"-rY"}, [](const Settings& s) { return s.repeat_h == 1 && s.repeat_v == 1; }, "-rY"},
      {{"-ry"}, [](const Settings& s) { return s.repeat_h == 2 && s.repeat_v == 2; }, "-ry"},
      {{"-u0", "-c0"}, [](const Settings& s) { return s.grey_rect_width == 2 && s.grey_rect_height == 2; }, "-u0 -c0"},
      {{"-u3"}, [](const Settings& s) { return s.grey_rect_width == 3 && s.grey_rect_height == 3; }, "-u3"},
      {{"-u258"}, [](const Settings& s) { return s.grey_rect_width == 2; }, "low 8 bits of -u"},
      {{"-u1", "-b1"}, [](const Settings& s) { return s.reduce_colours == 0; }, "-u1 -b1"},
      {{"-u2", "-c2", "-b16"}, [](const Settings& s) { return s.reduce_colours == 0; }, "-b16 too large"},
      {{"-u2", "-c2", "-b15"}, [](const Settings& s) { return s.reduce_colours == 15; }, "-b15 kept"},
      {{"-u9", "-c9", "-b196"}, [](const Settings& s) { return s.reduce_colours == 0; }, "limit 4*7*7"},
      {{"-u9", "-c9", "-b195"}, [](const Settings& s) { return s.reduce_colours == 195; }, "195 kept"},
      {{"-x0"}, [](const Settings& s) { return s.bits_per_sample == 8; }, "-x0"},
      {{"-x9"}, [](const Settings& s) { return s.bits_per_sample == 8; }, "-x9"},
      {{"-xabc"}, [](const Settings& s) { return s.bits_per_sample == 8; }, "-xabc"},
      {{"-x4"}, [](const Settings& s) { return s.bits_per_sample == 4; }, "-x4"},
      {{"-t150"}, [](const Settings& s) { return s.gradation == 99.0; }, "-t150"},
      {{"-t50", "-z0"}, [](const Settings& s) { return s.gradation_area == 1; }, "-t50 -z0"},
      {{"-t0", "-z0"}, [](const Settings& s) { return s.gradation_area == 0; }, "-t0 -z0"},
      {{"-z200"}, [](const Settings& s) { return s.gradation_area == 99; }, "-z200"},
      {{"-z300"}, [](const Settings& s) { return s.gradation_area == 44; }, "-z300 keeps the low 8 bits"},
      {{"-z-1"}, [](const Settings& s) { return s.gradation_area == 99; }, "-z-1 is 255, then 99"},
      {{"-m-5"}, [](const Settings& s) { return s.paper_width_mm == 0; }, "-m-5"},
      {{"-h3000"}, [](const Settings& s) { return s.h_resolution == 300 && s.v_resolution == 300; }, "-h3000"},
      {{"-h600"}, [](const Settings& s) { return s.h_resolution == 600 && s.v_resolution == 600; }, "-h600"},
      {{"-h600", "-v0"}, [](const Settings& s) { return s.v_resolution == 600; }, "-v0 follows -h"},
      {{"-h600", "-v-3"}, [](const Settings& s) { return s.v_resolution == 300; }, "-v-3 out of range"},
      {{"-h2.5e2"}, [](const Settings& s) { return s.h_resolution == 250; }, "real with exponent"},
      {{"-l$10"}, [](const Settings& s) { return s.mapline_length == 16; }, "hex number"},
      {{"-l70000"}, [](const Settings& s) { return s.mapline_length == 4464; }, "low 16 bits of -l"},
      {{"-fMyPicture"}, [](const Settings& s) { return s.tex_name_given && s.tex_name_arg == "MyPicture"; }, "-f"},
      {{"-q5", "-"}, [](const Settings& s) { return s.input_path == "pic"; }, "unknown letter and lone -"},
  };
  // The name that scan adds comes after the case's own parameters, so the "-q5" and "-" case also
  // shows that neither stops the scan.
  for (const OptionCase& c : cases) EXPECT_TRUE(c.holds(scan(c.parameters))) << c.what;
}

// A cell side above 7 is taken as 7 where the settings are made, so that every stage sees
// the cell that is printed; the -b limit counts with those sides.
TEST(Settings, CellSidesAboveSevenAreTakenAsSevenWithAWarning) {
  // The warnings are compared as a whole list, so their order and number count, and an empty list
  // means that none may appear.
  struct Case {
    std::vector<std::string> options;
    int width, height;
    std::vector<std::string> warnings;
  };
  // Warnings about the sides follow the order of the options, as -c8 before -u255 shows. A value
  // outside 0 to 255 gets the range warning alone, even though its low 8 bits are then cut to 7 as
  // well. In the last case the limit is 4 * 7 * 2 = 56, so -b56 is refused; counted with the 9 as
  // given it would be 72 and 56 would pass.
  const Case cases[] = {
      {{"-u9"}, 7, 7, {"-u9: the halftone cell is at most 7 pixels wide, 7 used"}},
      {{"-u3", "-c12"}, 3, 7, {"-c12: the halftone cell is at most 7 pixels high, 7 used"}},
      {{"-c8", "-u255"}, 7, 7,
       {"-c8: the halftone cell is at most 7 pixels high, 7 used",
        "-u255: the halftone cell is at most 7 pixels wide, 7 used"}},
      {{"-u300"}, 7, 7, {"-u300: 300 is outside 0 to 255, 7 used"}},  // its low 8 bits are 44
      {{"-u7", "-c7"}, 7, 7, {}},
      {{"-u9", "-c2", "-b56"}, 7, 2,
       {"-u9: the halftone cell is at most 7 pixels wide, 7 used",
        "-b56: the reduction must be below 4 x u x c, with u at least 2, 0 used"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> parameters = c.options;
    parameters.push_back("pic");
    // Called directly rather than through scan, which does not return the warnings.
    const ParsedParameters parsed = parse_parameters(parameters);
    EXPECT_EQ(parsed.settings.grey_rect_width, c.width) << c.options.front();
    EXPECT_EQ(parsed.settings.grey_rect_height, c.height) << c.options.front();
    EXPECT_EQ(parsed.warnings, c.warnings) << c.options.front();
  }
}

// Paper sizes above the limits are lowered to 200 by 280 mm. These messages arrive in the
// corrections, a list apart from the warnings, width before height here.
TEST(Settings, SorryMessagesForPaperSize) {
  std::vector<std::string> sorry;
  Settings s = scan({"-m250", "-n300"}, &sorry);
  EXPECT_EQ(s.paper_width_mm, 200);
  EXPECT_EQ(s.paper_height_mm, 280);
  EXPECT_EQ(sorry, (std::vector<std::string>{"Sorry, new width set to 200mm", "Sorry, new height set to 280mm"}));
}

TEST(Settings, PictureName) {
  // Options may stand between names, and the last name given wins.
  ParsedParameters s = parse_parameters({"first", "-l80", "second"});
  EXPECT_TRUE(s.named);
  EXPECT_EQ(s.settings.input_path, "second");
  EXPECT_FALSE(parse_parameters({"-l80"}).named);
  EXPECT_FALSE(parse_parameters({"", "pic"}).named);  // the empty name stops the scan
  // A blank alone does not count as a name either.
  EXPECT_FALSE(parse_parameters({" "}).named);
}

TEST(Settings, NumberAndRealValues) {
  // Leading blanks, a sign and a $ for hex are accepted. Anything left over after the digits, or a
  // value beyond 32 bits, makes the whole result 0 rather than a partial or clipped number. The
  // smallest value is written as a subtraction because C++ reads 2147483648 before applying the
  // minus, and that does not fit a 32-bit int.
  const std::pair<const char*, std::int32_t> numbers[] = {
      {"", 0}, {"12", 12}, {"  12", 12}, {"+7", 7}, {"-7", -7}, {"$ff", 255}, {"$FF", 255},
      {"12a", 0}, {"1 2", 0}, {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", -2147483647 - 1},
      {"$", 0}, {"-", 0}};
  for (auto [text, value] : numbers) EXPECT_EQ(parse_number_value(text), value) << text;
  // The same rule holds for reals: an exponent mark without digits, as in "1e", spoils the whole
  // text and gives 0, not 1.
  const std::pair<const char*, double> reals[] = {
      {"", 0}, {"300", 300}, {"-2.5", -2.5}, {"1e3", 1000}, {"1.5E-1", 0.15}, {"abc", 0}, {"3x", 0}, {"1e", 0}};
  // Compares within a few units in the last place, since a decimal such as 0.15 has no exact
  // binary form.
  for (auto [text, value] : reals) EXPECT_DOUBLE_EQ(parse_real_value(text), value) << text;
}

TEST(Settings, ParameterTextSplitsAtControlCharacters) {
  // A run of blanks and control characters counts as one separator, also at either end. This
  // matters because an empty parameter would stop the scan, as the picture name test shows.
  EXPECT_EQ(split_parameters("  -l80\tpic.raw \x01-gy  "), (std::vector<std::string>{"-l80", "pic.raw", "-gy"}));
  EXPECT_TRUE(split_parameters(" \t ").empty());
}

}  // namespace
}  // namespace kalmosa
