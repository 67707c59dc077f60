/*
 * Ties a run to a console and environment that must outlive it.
 */
#include "run/run.hpp"

namespace kalmosa {

RunState::RunState(Console& console_, const Environment& environment)
    : console(console_), env(environment), temps(environment) {}

}  // namespace kalmosa
