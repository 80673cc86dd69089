#pragma once
// A clock that moves only when told to. sleep_for advances it (so loops under test run
// without real waits) and records the requested sleeps.
#include <chrono>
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
    std::lock_guard lock(mutex_);
    sleeps_.push_back(d);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    steady_ += d;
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
  mutable std::mutex mutex_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point steady_{};
  std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace platform::sim
