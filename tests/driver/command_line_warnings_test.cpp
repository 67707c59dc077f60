// The warnings about parameters: each ignored parameter and each corrected value once, named
// as written, and none for what is taken as given.
#include "driver/command_line.hpp"
#include "run/paper_size.hpp"

#include <gtest/gtest.h>

namespace kalmosa {
namespace {

using Texts = std::vector<std::string>;

TEST(ParameterWarnings, IgnoredAndCorrectedParameters) {
  const std::pair<Texts, Texts> cases[] = {
      // Taken as given: no word.
      {{"-h600", "-v0", "-u3", "-c0", "-x4", "-ay", "-en", "-ry", "-rn", "-fName", "-t0", "-z0", "-m250", "-l$10",
        "pic"},
       {}},
      {{"-j5", "-?", "pic"},
       {"-j5: unknown option -j, ignored; try 'kalmosa --help' for more information",
        "-?: unknown option -?, ignored; try 'kalmosa --help' for more information"}},
      {{"-", "--quiet", "--resolution=600", "pic"},
       {"-: an option needs a letter, ignored",
        "--quiet: unknown option, ignored (the long options are --help, --version, --folder, --fit-width, --width, --height, --texmf, --remove-local and --keep-orientation)",
        "--resolution=600: unknown option, ignored (the long options are --help, --version, --folder, --fit-width, --width, --height, --texmf, --remove-local and --keep-orientation)"}},
      {{"-hfoo", "pic"}, {"-hfoo: foo is not a number, read as 0, 300 used"}},
      {{"-h"}, {"-h: no value, read as 0, 300 used; try 'kalmosa --help' for more information"}},
      {{"-h5000", "pic"}, {"-h5000: a resolution must be above 0 and at most 2000 dpi, 300 used"}},
      {{"-h0", "-v-3", "pic"},
       {"-h0: a resolution must be above 0 and at most 2000 dpi, 300 used",
        "-v-3: a resolution must be above 0 and at most 2000 dpi, 300 used"}},
      {{"-h5000", "-h600", "pic"}, {}},  // a later option overrides an earlier one
      {{"-ix", "-a", "-eno", "-d", "-rY", "pic"},
       {"-ix: the value must be y or n, read as n", "-a: the value must be y or n, read as n",
        "-eno: the value must be y or n, read as y", "-d: the value must be y or n, read as y",
        "-rY: only -ry repeats the grey pixels, ignored"}},
      {{"-kx", "pic"}, {"-kx: the value must be y or n, read as n"}},
      {{"-l", "40", "pic"},
       {"-l 40: the value must follow the letter, as in -l40; -l is read as 0 and 40 as a picture name"}},
      {{"-l", "40"}, {"-l 40: the value must follow the letter, as in -l40; -l is read as 0 and 40 as a picture name"}},
      {{"-x", "pic"}, {"-x: no value, read as 0, 8 used"}},
      {{"-u258", "-z-1", "-l70000", "pic"},
       {"-u258: 258 is outside 0 to 255, 2 used", "-z-1: -1 is outside 0 to 255, 99 used",
        "-l70000: 70000 is outside -32768 to 32767, 4464 used"}},
      {{"-u0", "-x9", "-u2", "-c2", "-b16", "-t150", "-z0", "-m-5", "pic"},
       {"-x9: bits per sample must be 1 to 8, 8 used",
        "-b16: the reduction must be below 4 x u x c, with u at least 2, 0 used",
        "-t150: the gradation is at most 99, 99 used",
        "-z0: the area of gradation must be 1 to 99 while the gradation is on, 1 used",
        "-m-5: a size on paper cannot be negative, 0 used"}},
      {{"-u0", "pic"}, {"-u0: a grey rectangle needs at least 1 pixel, 2 used"}},
      {{"--width=25.4", "--height=0.5", "pic"}, {}},
      {{"--width=abc", "--height=0", "--width=", "--width=300", "pic"},
       {"--width=abc: needs a size in millimetres above 0, as in --width=50.8; ignored",
        "--height=0: needs a size in millimetres above 0, as in --height=25.4; ignored",
        "--width=: needs a size in millimetres above 0, as in --width=50.8; ignored",
        "--width=300: a size on paper is at most 200 mm, 200 used"}},
      {{"-u1", "-b1", "pic"}, {"-b1: the reduction must be below 4 x u x c, with u at least 2, 0 used"}},
      {{"first", "-l80", "second", "third"},
       {"picture name first ignored, the last one given (third) is used",
        "picture name second ignored, the last one given (third) is used"}},
      // The scan stops at an empty name; what follows it is not looked at.
      {{"-j", "", "-q", "other"}, {"-j: unknown option -j, ignored; try 'kalmosa --help' for more information"}},
  };
  for (const auto& [parameters, expected] : cases)
    EXPECT_EQ(parse_parameters(parameters).warnings, expected) << ::testing::PrintToString(parameters);
}

// --width and --height keep their fraction, and hold the whole millimetres (at least one)
// where -m and -n do, so that a size counts as given.
TEST(ParameterWarnings, SizesWithAFractionKeepIt) {
  const Settings s = parse_parameters({"--width=25.4", "--height=0.2", "pic"}).settings;
  EXPECT_DOUBLE_EQ(s.exact_width_mm, 25.4);
  EXPECT_EQ(s.paper_width_mm, 25);
  EXPECT_DOUBLE_EQ(s.exact_height_mm, 0.2);
  EXPECT_EQ(s.paper_height_mm, 1);
}

// -m and --width, -n and --height are one setting each: the one given last is the size.
TEST(ParameterWarnings, TheLastSizeGivenCounts) {
  struct Case {
    std::vector<std::string> parameters;
    double width_mm, height_mm;  // as scaling asks for them
  };
  const Case cases[] = {
      {{"--width=10.5", "-m20", "pic"}, 20, 0},
      {{"-m20", "--width=10.5", "pic"}, 10.5, 0},
      {{"--height=30.5", "-n50", "pic"}, 0, 50},
      {{"-n50", "--height=30.5", "pic"}, 0, 30.5},
      {{"--width=10.5", "-n50", "pic"}, 10.5, 50},
      {{"--width=10.5", "-m0", "pic"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.parameters));
    const Settings s = parse_parameters(c.parameters).settings;
    EXPECT_DOUBLE_EQ(asked_width_mm(s), c.width_mm);
    EXPECT_DOUBLE_EQ(asked_height_mm(s), c.height_mm);
  }
}

}  // namespace
}  // namespace kalmosa
