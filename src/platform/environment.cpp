/*
 * Looks a variable up in the given map first, then in the process environment unless the set is
 * fixed.
 */
#include "platform/environment.hpp"

#include <cstdlib>

namespace kalmosa {

std::optional<std::string> Environment::get(const std::string& name) const {
  auto found = variables_.find(name);
  if (found != variables_.end()) return found->second;
  if (fixed_) return std::nullopt;
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace kalmosa
