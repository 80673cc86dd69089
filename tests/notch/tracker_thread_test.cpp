#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "notch/hover.hpp"
#include "notch/island.hpp"
#include "notch_fixture.hpp"

namespace notchtest {
namespace {

using namespace std::chrono_literals;

// Virtual time for the tracker thread: each sleep moves the clock on, until `limit` sleeps
// were made; the next one parks the thread for good (it never touches the app again).
class ParkingClock final : public util::Clock {
 public:
  std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::time_point(1'700'000'000s); }
  std::chrono::steady_clock::time_point steady_now() override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  void sleep_for(std::chrono::nanoseconds d) override {
    std::unique_lock lock(mutex_);
    if (sleeps_.size() >= limit_) {
      changed_.notify_all();
      changed_.wait(lock, [] { return false; });
    }
    sleeps_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
    steady_ += d;
  }
  // Waits (real time, generously) until the thread is parked; the sleeps it made.
  std::vector<std::chrono::milliseconds> parked_after() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return sleeps_.size() >= limit_; });
    return sleeps_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point steady_{};
  std::vector<std::chrono::milliseconds> sleeps_;
  const std::size_t limit_ = 5;
};

TEST(NotchTrackerThread, RunsOnItsOwnThreadAndPostsTheReconciliation) {
  reset_notch_state();
  // Never destroyed: the parked thread stays inside sleep_for until the process ends.
  auto& clock = *new ParkingClock;
  auto& displays = *new platform::sim::SimDisplays;
  platform::Platform p;
  p.displays = &displays;
  shell::sim::SimApp app(shell::AppConfig{}, p, clock);

  ASSERT_TRUE(notch::mac::spawn_tracker(app));
  // No island: 500 ms between passes; 2.5 s of virtual time posted one reconciliation.
  EXPECT_EQ(clock.parked_after(), std::vector<std::chrono::milliseconds>(5, 500ms));
  EXPECT_EQ(app.drain(), 1u);
  EXPECT_EQ(displays.calls(), std::vector<std::string>{"monitors"});
}

}  // namespace
}  // namespace notchtest
