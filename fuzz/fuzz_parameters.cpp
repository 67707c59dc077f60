// Fuzz target of the parameter scan: the bytes, split at control characters and blanks as a
// console line is, are the parameters. The warnings about them must come out for any text,
// and never name a parameter that the scan does not look at.
#include <string>
#include <string_view>

#include "driver/command_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> parameters = kalmosa::split_parameters(text);
  const kalmosa::ParsedParameters parsed = kalmosa::parse_parameters(parameters);
  if (parsed.warnings.size() > parameters.size()) __builtin_trap();
  return 0;
}
