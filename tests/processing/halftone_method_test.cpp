// Every halftoning method the factory makes is offered to the user: an option of its own
// chooses it, with a line in the README's options table and in the manual page.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/halftone_methods.hpp"
#include "support/test_support.hpp"

namespace kalmosa::testing {
namespace {

TEST(HalftoneMethods, EachHasItsOptionInTheReadmeAndTheManualPage) {
  const std::string readme = read_text(source_path("README.md"));
  const std::string page = read_text(source_path("doc/kalmosa.1"));
  int documented = 0;
  for (const OfferedMethod& method : offered_methods()) {
    if (method.option.empty()) continue;  // what no option changes
    ASSERT_NE(method.option, "?") << "no option chooses halftoning method " << static_cast<int>(method.kind);
    const char letter = method.option[1];
    EXPECT_NE(readme.find(std::string("\n| `-") + letter), std::string::npos)
        << "no row of -" << letter << " in the README's options table";
    // An option of the page is a tagged paragraph whose tag is the option: ".TP" then
    // ".B \-k", ".BR \-k [ y | n ]" or ".BI \-k value".
    const std::regex entry(std::string("\\n\\.TP\\n\\.B[IR]? \\\\-") + letter + "[ \\n]");
    EXPECT_TRUE(std::regex_search(page, entry)) << "no entry of -" << letter << " in doc/kalmosa.1";
    ++documented;
  }
  EXPECT_GE(documented, 1);
}

}  // namespace
}  // namespace kalmosa::testing
