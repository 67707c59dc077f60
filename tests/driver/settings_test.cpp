// The command line: options, values, defaults and limits.
#include <gtest/gtest.h>

#include "driver/settings.hpp"

namespace kalmosa {
namespace {

// "pic" is added after the caller's parameters, so even scan({}) names a picture. The defaults
// come second because they work on the settings that the parser has already filled from the
// options.
Settings scan(std::vector<std::string> parameters) {
  Settings s;
  parameters.push_back("pic");
  scan_parameters(s, parameters);
  apply_defaults(s, nullptr);
  return s;
}

TEST(Settings, DefaultsWithoutOptions) {
  Settings s = scan({});
  EXPECT_EQ(s.input_path, "pic");
  EXPECT_EQ(s.h_resolution, 300.0);
  EXPECT_EQ(s.v_resolution, 300.0);
  EXPECT_EQ(s.grey_rect_width, 2);
  EXPECT_EQ(s.grey_rect_height, 2);
  EXPECT_EQ(s.bits_per_sample, 8);
  EXPECT_TRUE(s.stretch_ega);
  EXPECT_FALSE(s.show_on_screen);
}

}  // namespace
}  // namespace kalmosa
