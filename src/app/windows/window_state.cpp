/*
 * Millisecond stamps from the app's steady clock, and the non-negative time between two of them,
 * where kNever reads as the largest value.
 */
#include "app/windows/window_state.hpp"

namespace app {

std::int64_t steady_millis(shell::App& app) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().steady_now().time_since_epoch()).count();
}

std::int64_t elapsed_millis(std::int64_t now, std::int64_t then) {
  if (then == kNever) return std::numeric_limits<std::int64_t>::max();
  return now > then ? now - then : 0;
}

}  // namespace app
