/*
 * Drives the hover tracker one pass at a time on the fixture's manual clock: each sample places
 * the simulated pointer, runs tracker_step with a TrackerState kept across passes and advances the
 * clock by the sleep that pass returned. The tests cover arming and entering the hover on the
 * housing, ending it after consecutive misses, streaming pointer positions to the notch window,
 * the waits chosen when the pointer or geometry is missing, the two-second reconciliation and
 * handing focus back when the hover ends. Process-wide flags such as HOVERING, KEEP_FOCUS and
 * PREVIOUS_APP are read directly, and main-thread work happens only once app->drain() runs the
 * posted tasks.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "notch/focus.hpp"
#include "notch/hover.hpp"
#include "notch_fixture.hpp"

namespace notchtest {
namespace {

using namespace std::chrono_literals;
using notch::mac::TrackerState;

// The laptop island: housing centre (756, 0..32), window left edge 458.
constexpr platform::DesktopPoint ON_HOUSING{756, 10};
// Below the housing (y 150 is past its 32-point height) but within the island window, which spans
// x 458 to 1054 on the laptop display, so a running hover counts it as inside.
constexpr platform::DesktopPoint ON_PANEL{700, 150};
constexpr platform::DesktopPoint AWAY{100, 500};

class HoverTest : public NotchTest {
 public:
  void SetUp() override {
    NotchTest::SetUp();
    go_live();
    // Starts the reconciliation timer now, so the two-second interval tested below is counted from
    // the end of SetUp.
    state.refreshed = clock.steady_now();
  }

  // One tracker pass with the pointer at `p`, then the clock moves on by the answered sleep.
  std::chrono::milliseconds sample(platform::DesktopPoint p) {
    pointer.set_location(p);
    auto wait = notch::mac::tracker_step(*app, state);
    clock.advance(wait);
    return wait;
  }

  // Two consecutive housing samples are the fewest that enter the hover; draining first runs the
  // posted main-thread work before events and window ops are cleared, so each test sees only what
  // follows.
  void start_hover() {
    sample(ON_HOUSING);
    sample(ON_HOUSING);
    ASSERT_TRUE(notch::mac::HOVERING.load());
    app->drain();
    app->clear_events();
    notch_window()->clear_ops();
  }

  // Carried from one pass to the next: it holds the arming flag, the miss count and the time of
  // the last reconciliation.
  TrackerState state;
};

TEST_F(HoverTest, TwoSamplesOnTheHousingBeginTheHover) {
  frontmost.set_frontmost(platform::FrontApp{42, false});
  // The first housing sample only arms: there is no hover yet, so the 45 ms interval for an idle
  // pointer comes back and nothing is sent.
  EXPECT_EQ(sample(ON_HOUSING), 45ms);
  EXPECT_TRUE(state.armed);
  EXPECT_FALSE(notch::mac::HOVERING.load());
  EXPECT_TRUE(app->sent_events().empty());

  // Set before the hover begins, to show that entering a hover clears it.
  notch::mac::KEEP_FOCUS.store(true);
  EXPECT_EQ(sample(ON_HOUSING), 45ms);
  EXPECT_TRUE(notch::mac::HOVERING.load());
  EXPECT_FALSE(notch::mac::KEEP_FOCUS.load());
  EXPECT_FALSE(state.armed);
  EXPECT_FALSE(notch_window()->state().ignore_cursor);
  auto hover = sent("notch-hover");
  ASSERT_EQ(hover.size(), 1u);
  // An empty target is a broadcast, not one window.
  EXPECT_EQ(hover[0].target, "");
  EXPECT_EQ(hover[0].payload, Json(true));

  // The previous application is recorded by a posted task, so it stays 0 until the drain runs it.
  EXPECT_EQ(notch::mac::PREVIOUS_APP.load(), 0) << "remembered on the main thread";
  app->drain();
  EXPECT_EQ(notch::mac::PREVIOUS_APP.load(), 42);
  // Now hovering: sampled every 30 ms.
  EXPECT_EQ(sample(ON_HOUSING), 30ms);
}

// Each away sample lies between two housing samples, so no two housing samples are ever
// consecutive and the arming never turns into a hover.
TEST_F(HoverTest, APointerThatOnlyCrossesTheHousingDoesNotHover) {
  sample(AWAY);
  sample(ON_HOUSING);
  sample(AWAY);
  sample(ON_HOUSING);
  sample(AWAY);
  EXPECT_FALSE(notch::mac::HOVERING.load());
  EXPECT_TRUE(app->sent_events().empty());
}

TEST_F(HoverTest, FourMissesInARowEndTheHover) {
  start_hover();
  for (int i = 0; i < 3; ++i) sample(AWAY);
  // Any inside sample puts the miss count back to zero, so three misses here plus three more are
  // still not enough.
  sample(ON_PANEL);  // back inside: the count starts again
  for (int i = 0; i < 3; ++i) sample(AWAY);
  EXPECT_TRUE(notch::mac::HOVERING.load());
  EXPECT_TRUE(sent("notch-hover").empty());

  // The fourth consecutive miss ends the hover; that pass still answers the 30 ms hovering
  // interval, and the next one is back at 45 ms.
  EXPECT_EQ(sample(AWAY), 30ms);
  EXPECT_FALSE(notch::mac::HOVERING.load());
  EXPECT_TRUE(notch_window()->state().ignore_cursor);
  auto hover = sent("notch-hover");
  ASSERT_EQ(hover.size(), 1u);
  EXPECT_EQ(hover[0].target, "");
  EXPECT_EQ(hover[0].payload, Json(false));
  EXPECT_EQ(state.misses, 0);
  EXPECT_EQ(sample(AWAY), 45ms);
}

TEST_F(HoverTest, PointerPositionsAreStreamedToTheNotchOnlyWhenTheyChange) {
  start_hover();
  sample(ON_PANEL);
  sample(ON_PANEL);
  sample(ON_PANEL);
  auto pointer_events = sent("notch-pointer");
  ASSERT_EQ(pointer_events.size(), 1u) << "the first hover sample is sent, then nothing while still";
  EXPECT_EQ(pointer_events[0].target, "notch");
  // The position is relative to the window's left edge and top: x is 700 - 458 = 242, and y stays
  // 150 because the window sits at y 0.
  EXPECT_EQ(pointer_events[0].payload, Json::array({700.0 - 458, 150.0}));
  EXPECT_EQ(app->event_names("main"), std::vector<std::string>{}) << "no other window gets it";

  // A one-point move counts as a change and is sent.
  sample({701, 150});
  EXPECT_EQ(sent("notch-pointer").size(), 2u);

  // Leave, then hover again and come to rest where the last event was sent.
  for (int i = 0; i < 4; ++i) sample(AWAY);
  sample(ON_HOUSING);
  sample(ON_HOUSING);
  // Two samples at the same point in the new hover give exactly one pointer event, so a still
  // pointer is not repeated.
  app->clear_events();
  sample({701, 150});
  sample({701, 150});
  EXPECT_EQ(sent("notch-pointer").size(), 1u);
}

TEST_F(HoverTest, WaitsWithoutAPointerOrAnIsland) {
  sample(ON_HOUSING);
  pointer.failures().set("location", "no pointer");
  // A failed pointer read waits 200 ms and keeps the arming made by the housing sample above.
  EXPECT_EQ(notch::mac::tracker_step(*app, state), 200ms);
  EXPECT_TRUE(state.armed) << "a failed read leaves the arming";
  pointer.failures().clear("location");

  {
    // With the geometry cleared under its mutex the tracker has no island: it waits 500 ms and
    // drops the arming.
    std::lock_guard lock(notch::mac::GEOMETRY.mutex);
    notch::mac::GEOMETRY.value.reset();
  }
  EXPECT_EQ(notch::mac::tracker_step(*app, state), 500ms);
  EXPECT_FALSE(state.armed);
}

TEST_F(HoverTest, ReconciliationIsPostedEveryTwoSeconds) {
  // The reconciliation is posted to the main thread and reads the monitors there, so reads are
  // counted only after draining.
  auto monitor_reads = [&] {
    app->drain();
    int n = 0;
    for (const auto& c : displays.calls()) n += c == "monitors";
    return n;
  };
  const int before = monitor_reads();
  // At 1999 ms since the last reconciliation nothing is posted; at exactly 2000 ms one is, and a
  // pass right after posts none, because the timer restarts when it posts.
  clock.advance(1999ms);
  notch::mac::tracker_step(*app, state);
  EXPECT_EQ(monitor_reads(), before);
  clock.advance(1ms);
  notch::mac::tracker_step(*app, state);
  EXPECT_EQ(monitor_reads(), before + 1);
  notch::mac::tracker_step(*app, state);
  EXPECT_EQ(monitor_reads(), before + 1);
}

TEST_F(HoverTest, NoHoverWithoutTheWindow) {
  // A geometry without a window: the hover is not entered and nothing is sent.
  shell::sim::SimApp bare(shell::AppConfig{}, app->platform(), clock);
  TrackerState s;
  s.refreshed = clock.steady_now();
  pointer.set_location(ON_HOUSING);
  notch::mac::tracker_step(bare, s);
  notch::mac::tracker_step(bare, s);
  notch::mac::tracker_step(bare, s);
  EXPECT_FALSE(notch::mac::HOVERING.load());
  EXPECT_TRUE(bare.sent_events().empty());
}

TEST_F(HoverTest, SwitchingOffDuringAHoverEndsItOnceWithoutFocusHandBack) {
  frontmost.set_frontmost(platform::FrontApp{42, false});
  frontmost.set_running({42});
  start_hover();
  frontmost.set_program_active(true);

  // The switch-off is applied by sync; afterwards each pass waits 500 ms, as with no island, and
  // sends no pointer positions.
  notch::ENABLED.store(false);
  notch::mac::sync(*app);
  EXPECT_EQ(sample(ON_PANEL), 500ms);
  EXPECT_EQ(sample(ON_PANEL), 500ms);
  app->drain();
  EXPECT_EQ(sent("notch-hover").size(), 1u);
  EXPECT_TRUE(sent("notch-pointer").empty());
  // Although the program is active and application 42 is running, ending the hover this way
  // neither yields nor activates.
  EXPECT_TRUE(frontmost.log().empty());
}

// Focus around a hover: the previous application, then how the hover ends.
class FocusTest : public HoverTest {
 public:
  // Four away samples end the hover; the drain runs the posted focus hand-back.
  void leave() {
    for (int i = 0; i < 4; ++i) sample(AWAY);
    app->drain();
  }
};

TEST_F(FocusTest, HandBackTable) {
  // front is what was frontmost when the hover began, program_active whether the program is in
  // front when it ends, running whether 42 still runs, and log the expected yield and activate
  // calls.
  struct Case {
    const char* name;
    std::optional<platform::FrontApp> front;
    bool program_active;
    bool running;
    bool can_yield;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"back to the previous application", platform::FrontApp{42, false}, true, true, true, {"yield 42", "activate 42"}},
      {"no yield where the desktop has none", platform::FrontApp{42, false}, true, true, false, {"activate 42"}},
      {"the program itself was in front", platform::FrontApp{42, true}, true, true, true, {}},
      {"nothing was in front", std::nullopt, true, true, true, {}},
      {"the user moved to another application", platform::FrontApp{42, false}, false, true, true, {}},
      {"the previous application quit", platform::FrontApp{42, false}, true, false, true, {}},
  };
  for (const auto& c : cases) {
    // A fresh SimFrontmost per case keeps the logs apart; the fixture's own one is put back at the
    // end of each case.
    platform::sim::SimFrontmost apps;
    app->platform().frontmost = &apps;
    apps.set_frontmost(c.front);
    apps.set_can_yield(c.can_yield);
    apps.set_running(c.running ? std::set<std::int32_t>{42} : std::set<std::int32_t>{});
    start_hover();
    apps.set_program_active(c.program_active);
    leave();
    EXPECT_EQ(apps.log(), c.log) << c.name;
    // 42 is remembered only when an application other than the program was in front, even in the
    // cases where nothing is handed back.
    EXPECT_EQ(notch::mac::PREVIOUS_APP.load(), c.front && !c.front->own ? 42 : 0) << c.name;
    app->platform().frontmost = &frontmost;
  }
}

TEST_F(FocusTest, OpeningSettingsFromTheNotchKeepsItInFrontUntilTheNextHover) {
  frontmost.set_frontmost(platform::FrontApp{42, false});
  frontmost.set_running({42});
  start_hover();
  frontmost.set_program_active(true);
  // Opening settings during the hover shows and focuses that window and marks the focus to stay,
  // so leaving hands nothing back.
  notch::notch_open(*app, "settings");
  EXPECT_TRUE(app->window("settings")->state().visible);
  EXPECT_TRUE(app->window("settings")->state().focused);
  leave();
  EXPECT_TRUE(frontmost.log().empty());

  // The next hover clears the mark: its end hands the focus back.
  start_hover();
  frontmost.set_program_active(true);
  leave();
  EXPECT_EQ(frontmost.log(), (std::vector<std::string>{"yield 42", "activate 42"}));
}

TEST_F(FocusTest, OpeningAnyOtherTargetShowsAndFocusesMain) {
  (void)app->window("main")->hide();
  // Main is hidden first so that opening the target must show it, and the op list starts clean.
  app->window("main")->clear_ops();
  notch::notch_open(*app, "dashboard");
  EXPECT_EQ(app->window("main")->op_names(), (std::vector<std::string>{"show", "set_focus"}));
  EXPECT_TRUE(notch::mac::KEEP_FOCUS.load());
  EXPECT_FALSE(app->window("settings")->state().visible);
}

TEST_F(FocusTest, RestoreFocusIsPostedToTheMainThread) {
  frontmost.set_frontmost(platform::FrontApp{42, false});
  frontmost.set_running({42});
  start_hover();
  frontmost.set_program_active(true);
  // Posting alone does nothing; the yield and activate happen only when the drain runs the task.
  notch::mac::post_restore_focus(*app);
  EXPECT_TRUE(frontmost.log().empty());
  app->drain();
  EXPECT_EQ(frontmost.log(), (std::vector<std::string>{"yield 42", "activate 42"}));
}

}  // namespace
}  // namespace notchtest
