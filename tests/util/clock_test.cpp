#include <gtest/gtest.h>

#include <thread>

#include "platform/sim/manual_clock.hpp"

using namespace std::chrono;

TEST(Clock, WallMillisIsSecondsTimesThousandPlusMillis) {
  platform::sim::ManualClock clock(system_clock::time_point(seconds(1'700'000'000) + nanoseconds(123'999'999)));
  EXPECT_EQ(clock.wall_millis(), 1'700'000'000'123u);
  EXPECT_EQ(clock.wall_seconds(), 1'700'000'000);
}

TEST(Clock, BeforeEpochMillisAreZero) {
  platform::sim::ManualClock clock(system_clock::time_point(-seconds(5)));
  EXPECT_EQ(clock.wall_millis(), 0u);
  EXPECT_EQ(clock.wall_seconds(), -5);
}

TEST(Clock, SleepAdvancesBothClocks) {
  platform::sim::ManualClock clock;
  auto w = clock.wall_now();
  auto s = clock.steady_now();
  clock.sleep_for(milliseconds(100));
  EXPECT_EQ(clock.wall_now() - w, milliseconds(100));
  EXPECT_EQ(clock.steady_now() - s, milliseconds(100));
  ASSERT_EQ(clock.sleeps().size(), 1u);
}

// The system clock's wakeable sleep, in real time: a limit of a minute is never reached
// when the wake works, and a test that fails here fails on the answer, not on a time.
TEST(WakeSignal, AWakeEndsTheSystemClocksSleepAndIsTakenOnce) {
  util::Clock& clock = util::system_clock();
  util::WakeSignal wake;
  wake.notify();  // sent before anyone waits: kept for the next wait
  EXPECT_TRUE(clock.sleep_unless_woken(wake, minutes(1)));
  EXPECT_FALSE(clock.sleep_unless_woken(wake, milliseconds(1))) << "one wake ended two sleeps";

  std::thread waker([&] {
    std::this_thread::sleep_for(milliseconds(20));
    wake.notify();
  });
  EXPECT_TRUE(clock.sleep_unless_woken(wake, minutes(1)));
  waker.join();
  EXPECT_FALSE(wake.take());
}

TEST(WakeSignal, ManualClockEndsAWokenSleepAtOnceElseSleepsItWhole) {
  platform::sim::ManualClock clock;
  util::WakeSignal wake;
  const auto start = clock.steady_now();
  EXPECT_FALSE(clock.sleep_unless_woken(wake, milliseconds(100)));
  EXPECT_EQ(clock.steady_now() - start, milliseconds(100));

  // What happens during the sleep (the hook) may wake it.
  clock.on_sleep([&](nanoseconds) { wake.notify(); });
  EXPECT_TRUE(clock.sleep_unless_woken(wake, milliseconds(100)));
  EXPECT_EQ(clock.steady_now() - start, milliseconds(100));
  EXPECT_EQ(clock.sleeps(), (std::vector<nanoseconds>{milliseconds(100), nanoseconds(0)}));
}
