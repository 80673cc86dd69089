#pragma once
// Injectable time: wall clock (stored and sent times), steady clock (elapsed-time checks)
// and sleeping. Production code takes a Clock&; tests pass platform/sim's ManualClock.
#include <chrono>
#include <cstdint>

#include "util/wake_signal.hpp"

namespace util {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point wall_now() = 0;
  virtual std::chrono::steady_clock::time_point steady_now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;
  // Sleeps for `d`, or less when `wake` comes first; true when woken early. A clock of
  // its own time (tests) answers a wake already sent at once, else sleeps the whole `d`.
  virtual bool sleep_unless_woken(WakeSignal& wake, std::chrono::nanoseconds d) {
    if (wake.take()) return true;
    sleep_for(d);
    return false;
  }

  // Milliseconds since the Unix epoch; 0 when the wall clock reads earlier than the epoch.
  std::uint64_t wall_millis();
  // Whole seconds since the Unix epoch (negative before it).
  std::int64_t wall_seconds();
};

class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall_now() override;
  std::chrono::steady_clock::time_point steady_now() override;
  void sleep_for(std::chrono::nanoseconds d) override;
  bool sleep_unless_woken(WakeSignal& wake, std::chrono::nanoseconds d) override;
};

// The process-wide real clock.
Clock& system_clock();

}  // namespace util
