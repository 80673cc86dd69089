#pragma once
// A clock that moves only when told to. sleep_for advances it (so loops under test run
// without real waits) and records the requested sleeps. A sleep that a wake ends is
// recorded as 0 and does not move the clock.
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "util/clock.hpp"

namespace platform::sim {

class ManualClock final : public util::Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point wall =
                           std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)))
      : wall_(wall) {}

  std::chrono::system_clock::time_point wall_now() override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  std::chrono::steady_clock::time_point steady_now() override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  void sleep_for(std::chrono::nanoseconds d) override {
    run_sleep_hook(d);
    std::lock_guard lock(mutex_);
    sleeps_.push_back(d);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    steady_ += d;
  }
  bool sleep_unless_woken(util::WakeSignal& wake, std::chrono::nanoseconds d) override {
    run_sleep_hook(d);
    if (wake.take()) {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(std::chrono::nanoseconds(0));
      return true;
    }
    std::lock_guard lock(mutex_);
    sleeps_.push_back(d);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    steady_ += d;
    return false;
  }
  // Runs at the start of every sleep with its length: what "happens meanwhile".
  void on_sleep(std::function<void(std::chrono::nanoseconds)> hook) {
    std::lock_guard lock(mutex_);
    sleep_hook_ = std::move(hook);
  }

  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    steady_ += d;
  }
  // Sets the wall clock only (the steady clock never goes back).
  void set_wall(std::chrono::system_clock::time_point t) {
    std::lock_guard lock(mutex_);
    wall_ = t;
  }
  std::vector<std::chrono::nanoseconds> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  void run_sleep_hook(std::chrono::nanoseconds d) {
    std::function<void(std::chrono::nanoseconds)> hook;
    {
      std::lock_guard lock(mutex_);
      hook = sleep_hook_;
    }
    if (hook) hook(d);
  }

  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point steady_{};
  std::vector<std::chrono::nanoseconds> sleeps_;
  std::function<void(std::chrono::nanoseconds)> sleep_hook_;
};

}  // namespace platform::sim
