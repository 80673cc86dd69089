#include <gtest/gtest.h>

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
