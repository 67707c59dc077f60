// The one UTF-8 decoder: well-formed characters of every length, and every malformed
// sequence refused rather than decoded.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.hpp"

namespace kalmosa::testing {
namespace {

TEST(Utf8, DecodesWellFormedCharactersOnly) {
  struct Case {
    std::string bytes;
    char32_t code;
    std::size_t length;  // 0: not a character
  };
  const Case cases[] = {
      {"a", U'a', 1},
      {"\x1b", 0x1B, 1},
      {"\xC2\x80", 0x80, 2},               // the first two-byte value, a C1 control
      {"\xC3\xA9x", 0xE9, 2},              // only the character, not what follows
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},   // the last code point
      {"", 0, 0},
      {"\x80", 0, 0},                      // a continuation byte alone
      {"\xC0\xAF", 0, 0},                  // overlong "/"
      {"\xC1\xBF", 0, 0},
      {"\xE0\x80\xAF", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      {"\xED\xA0\x80", 0, 0},              // a surrogate
      {"\xED\xBF\xBF", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},          // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      {"\xE2\x82", 0, 0},                  // cut off
      {"\xC3(", 0, 0},                     // not continued
      {"\xE2\x28\xAC", 0, 0},
  };
  for (const Case& c : cases) {
    const Utf8Character character = decode_utf8(c.bytes);
    EXPECT_EQ(character.length, c.length) << ::testing::PrintToString(c.bytes);
    if (c.length != 0) {
      EXPECT_EQ(character.code, c.code) << ::testing::PrintToString(c.bytes);
    }
  }
}

}  // namespace
}  // namespace kalmosa::testing
