// Environment look-up by exact (upper-case) name; tests give a fixed set of variables.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kalmosa {

class Environment {
 public:
  // Reads the process environment.
  Environment() = default;
  // Only the given variables exist.
  explicit Environment(std::map<std::string, std::string> variables)
      : fixed_(true), variables_(std::move(variables)) {}

  std::optional<std::string> get(const std::string& name) const;
  // The value, or the empty text when the variable is not set.
  std::string value(const std::string& name) const { return get(name).value_or(std::string()); }

 private:
  bool fixed_ = false;
  std::map<std::string, std::string> variables_;
};

}  // namespace kalmosa
