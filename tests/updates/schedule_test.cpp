/*
 * Drives the background update schedule on a manual clock. start() records the start time,
 * launches the checks and runs what is due at once; at() then moves the clock to an offset from
 * that start and runs whatever became due. The tests count calls into the fake checker to pin down
 * a first check at 20 s and a next one 21,600 s after each check ends. They also check that rounds
 * are skipped while installing and that a failed check keeps the pending update and its single
 * event.
 */
#include <chrono>

#include "fixture.hpp"

namespace updates::testing {
namespace {

using std::chrono::seconds;

class ScheduleTest : public UpdatesTest {
 protected:
  // Moves the clock to `t` after the start and runs whatever became due.
  void at(seconds t) {
    // Advancing by the difference keeps every offset absolute from start_, so successive calls
    // must go forward in time.
    clock.advance(start_ + t - clock.steady_now());
    app->run_until_idle();
  }
  void start() {
    // Taken before start_background_checks so the first check's 20 s delay is measured from this
    // point.
    start_ = clock.steady_now();
    start_background_checks(*app);
    app->run_until_idle();
  }
  std::chrono::steady_clock::time_point start_;
};

TEST_F(ScheduleTest, FirstCheckRunsTwentySecondsAfterStart) {
  start();
  EXPECT_EQ(fake->check_calls, 0);
  at(seconds(19));
  EXPECT_EQ(fake->check_calls, 0);
  at(seconds(20));
  EXPECT_EQ(fake->check_calls, 1);
}

TEST_F(ScheduleTest, NextCheckRunsSixHoursAfterThePreviousOneEnded) {
  // Each check takes five minutes.
  fake->during_check = [this] { clock.advance(seconds(300)); };
  start();
  at(seconds(20));
  ASSERT_EQ(fake->check_calls, 1);
  // 20 s to the first check, plus the 300 s that check takes, plus the 21,600 s gap gives 21,920
  // s.
  seconds second_due = seconds(20 + 300 + 21'600);
  at(second_due - seconds(1));
  EXPECT_EQ(fake->check_calls, 1);
  at(second_due);
  EXPECT_EQ(fake->check_calls, 2);
  at(second_due + seconds(300 + 21'600));
  EXPECT_EQ(fake->check_calls, 3);
}

TEST_F(ScheduleTest, SkipsChecksWhileInstallingButKeepsItsRhythm) {
  start();
  INSTALLING.store(true);
  at(seconds(20));
  // This round falls while installing and is skipped; the next one stays at 20 + 2 × 21,600 s, so
  // skipping does not shift the schedule.
  at(seconds(20 + 21'600));
  EXPECT_EQ(fake->check_calls, 0);
  INSTALLING.store(false);
  at(seconds(20 + 2 * 21'600 - 1));
  EXPECT_EQ(fake->check_calls, 0);
  at(seconds(20 + 2 * 21'600));
  EXPECT_EQ(fake->check_calls, 1);
}

TEST_F(ScheduleTest, FailedCheckWritesOneLineAndKeepsThePendingUpdate) {
  fake->answers = {offers("2.3.0"), fails("network down")};
  start();
  at(seconds(20));
  ASSERT_TRUE(get_available_update());

  ::testing::internal::CaptureStderr();
  // The second answer fails, and stderr gets exactly one line with its text.
  at(seconds(20 + 21'600));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Update check failed: network down\n");
  ASSERT_TRUE(get_available_update());
  EXPECT_EQ(get_available_update()->version, "2.3.0");
  // Only the successful check announced something.
  EXPECT_EQ(event_names(), std::vector<std::string>{kAvailableEvent});
}

}  // namespace
}  // namespace updates::testing
