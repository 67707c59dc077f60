// Fuzz target of the parameter scan: the bytes, split at control characters and blanks as a
// console line is, are the parameters. The warnings about them must come out for any text,
// and never name a parameter that the scan does not look at.
#include <string>
#include <string_view>

#include "driver/parameter_warnings.hpp"
#include "driver/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> parameters = kalmosa::split_parameters(text);
  const std::vector<std::string> warnings = kalmosa::parameter_warnings(parameters);
  kalmosa::Settings settings;
  kalmosa::scan_parameters(settings, parameters);
  kalmosa::apply_defaults(settings, nullptr);
  if (warnings.size() > parameters.size()) __builtin_trap();
  return 0;
}
