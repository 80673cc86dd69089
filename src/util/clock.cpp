/*
 * Turns the abstract Clock's wall time into epoch milliseconds and whole seconds, and backs Clock
 * with the standard system and steady clocks and thread sleeping; system_clock() hands out one
 * heap instance that every caller shares.
 */
#include "util/clock.hpp"

#include <thread>

namespace util {

std::uint64_t Clock::wall_millis() {
  auto since = wall_now().time_since_epoch();
  // Clamped here because the unsigned arithmetic below cannot represent a time before the epoch.
  if (since.count() < 0) return 0;
  // Whole seconds plus the nanosecond remainder: 1.2345 s gives 1 * 1000 + 234500000 / 1000000 =
  // 1234.
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
  return static_cast<std::uint64_t>(secs.count()) * 1000u +
         static_cast<std::uint64_t>(nanos.count()) / 1000000u;
}

std::int64_t Clock::wall_seconds() {
  // floor rounds toward minus infinity, so half a second before the epoch gives -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(wall_now().time_since_epoch()).count();
}

std::chrono::system_clock::time_point SystemClock::wall_now() { return std::chrono::system_clock::now(); }
std::chrono::steady_clock::time_point SystemClock::steady_now() { return std::chrono::steady_clock::now(); }
void SystemClock::sleep_for(std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }
bool SystemClock::sleep_unless_woken(WakeSignal& wake, std::chrono::nanoseconds d) { return wake.wait_for(d); }

Clock& system_clock() {
  static SystemClock* clock = new SystemClock();  // never destroyed: threads may outlive main
  return *clock;
}

}  // namespace util
