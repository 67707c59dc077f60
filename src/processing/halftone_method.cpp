/*
 * One table pairs each kind with its maker; the factory searches it and the list of kinds is
 * derived from it, so a row added there reaches both.
 */
#include "processing/halftone_method.hpp"

#include <array>

#include "processing/carried_error_cells.hpp"
#include "processing/clustered_cells.hpp"

namespace kalmosa {

namespace {

struct MethodEntry {
  HalftoneMethodKind kind;
  std::unique_ptr<HalftoneMethod> (*make)();
};

// Order matters: the first row is also the fallback.
constexpr MethodEntry kMethods[] = {
    {HalftoneMethodKind::clustered_cells, make_clustered_cells},
    {HalftoneMethodKind::carried_error, make_carried_error_cells},
};

constexpr auto kKinds = [] {
  std::array<HalftoneMethodKind, std::size(kMethods)> kinds{};
  for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = kMethods[i].kind;
  return kinds;
}();

}  // namespace

std::unique_ptr<HalftoneMethod> make_halftone_method(const Settings& settings) {
  for (const MethodEntry& method : kMethods)
    if (method.kind == settings.halftone_method) return method.make();
  // A kind without a row gets clustered_cells, not null.
  return kMethods[0].make();
}

// Views a constant with static storage, so the span stays valid after the call.
std::span<const HalftoneMethodKind> halftone_methods() { return kKinds; }

}  // namespace kalmosa
