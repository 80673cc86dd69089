/*
 * Drives the popup window on a simulated desktop through app::open_popup and
 * app::handle_window_event, then checks the recorded window operations, window state, injected
 * scripts and emitted events. Time moves only through desk.advance, so the 70 ms script replay and
 * the 220 ms focus-loss check can be hit to the millisecond. Failures are injected by operation
 * name through the window's and the app's failure tables.
 */
#include <gtest/gtest.h>

#include "app/windows/popup.hpp"
#include "app/windows/window_events.hpp"
#include "support/sim_desktop.hpp"

namespace {

using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

class Popup : public ::testing::Test {
 protected:
  testsupport::SimDesktop desk;
  std::shared_ptr<shell::sim::SimWindow> popup = desk.window("popup");

  void SetUp() override {
    // One 1440x900 monitor and the pointer at (100, 100) give open_popup a fixed screen to size
    // and place the popup on.
    desk.displays.set_monitors({platform::sim::make_monitor({0, 0, 1440, 900}, {0, 0, 1440, 900})});
    desk.pointer.set_location({100, 100});
  }
  bool visible() const { return popup->state().visible; }
  // Clears the focused flag before delivering Unfocused, so the later check sees an unfocused
  // window; set_focused changes state only, to mimic focus returning without an event.
  void lose_focus() {
    auto st = popup->state();
    st.focused = false;
    popup->set_state(st);
    shell::WindowEvent ev{shell::WindowEventKind::Unfocused};
    app::handle_window_event(*desk.app, *popup, ev);
  }
  void set_focused(bool focused) {
    auto st = popup->state();
    st.focused = focused;
    popup->set_state(st);
  }
};

TEST_F(Popup, OpenRunsItsStepsInOrder) {
  app::open_popup(*desk.app);
  EXPECT_EQ(popup->op_names(),
            (Strings{"set_ignore_cursor_events", "set_size", "set_position", "show", "set_focus", "eval"}));
  // The first step passes false, turning cursor events back on; hiding passes true.
  EXPECT_EQ(popup->ops()[0].args, false);
  auto st = popup->state();
  EXPECT_TRUE(st.visible);
  EXPECT_TRUE(st.focused);
  EXPECT_FALSE(st.ignore_cursor);
  EXPECT_EQ(desk.events(), Strings{"popup-open"});
}

TEST_F(Popup, EachOpenNumbersEventAndScriptAndReplaysAfter70ms) {
  app::open_popup(*desk.app);
  const std::string first =
      "(function(){var s=1;if(window.__quorvelOpen){window.__quorvelOpen(s);}else{window.__quorvelPendingOpen=s;}})()";
  EXPECT_EQ(popup->state().scripts, Strings{first});
  EXPECT_EQ(desk.app->events("main").back().payload, (shell::Json{{"seq", 1}}));

  // The replay is due exactly 70 ms after the open: at 69 ms only the first script exists.
  desk.advance(milliseconds(69));
  EXPECT_EQ(popup->state().scripts.size(), 1u);
  desk.advance(milliseconds(1));
  EXPECT_EQ(popup->state().scripts, (Strings{first, first}));  // same number

  app::open_popup(*desk.app);  // toggle: hides, number unchanged
  app::open_popup(*desk.app);
  // Only a call that shows the popup takes a new number, so the third call is 2, not 3.
  EXPECT_EQ(desk.app->events("main").back().payload, (shell::Json{{"seq", 2}}));
  EXPECT_EQ(popup->state().scripts.back(), app::popup_open_script(2));
}

TEST_F(Popup, ToggleHidesEmittingCloseFirst) {
  app::open_popup(*desk.app);
  popup->clear_ops();
  desk.app->clear_events();
  app::open_popup(*desk.app);
  // A second open while shown hides it: popup-close carries a null payload and cursor events are
  // then ignored (argument true).
  EXPECT_EQ(desk.events(), Strings{"popup-close"});
  EXPECT_TRUE(desk.app->sent_events().back().payload.is_null());
  EXPECT_EQ(popup->op_names(), (Strings{"hide", "set_ignore_cursor_events"}));
  EXPECT_EQ(popup->ops()[1].args, true);
  EXPECT_FALSE(visible());
}

TEST_F(Popup, FailedStepsAreSkippedAndTheRestRun) {
  for (const char* op : {"is_visible", "set_ignore_cursor_events", "set_size", "show", "set_focus", "eval"})
    popup->failures().set(op, "broken");
  desk.app->failures().set("emit", "bus down");
  app::open_popup(*desk.app);  // a failed visibility query opens
  EXPECT_EQ(popup->op_names(), Strings{});  // every change failed...
  desk.app->failures().clear("emit");
  // is_visible stays broken; clearing the other failures before the 70 ms replay lets its eval,
  // scheduled despite every failed step, be recorded.
  for (const char* op : {"set_ignore_cursor_events", "set_size", "show", "set_focus", "eval"})
    popup->failures().clear(op);
  desk.advance(milliseconds(70));
  EXPECT_EQ(popup->op_names(), Strings{"eval"});  // ...and the replay still came
}

TEST_F(Popup, MissingWindowDoesNothing) {
  testsupport::SimDesktop bare({"main"});
  app::open_popup(*bare.app);
  EXPECT_TRUE(bare.events().empty());
}

// The check runs 220 ms after the loss, so the popup has been shown lost_after_ms + 220 ms when it
// decides.
struct BlurCase {
  const char* name;
  int lost_after_ms;
  const char* failing_query;  // made to fail just before the check, or null
  bool regained;
  bool hidden;
};

class PopupBlur : public Popup, public ::testing::WithParamInterface<BlurCase> {};

TEST_P(PopupBlur, HidesOnlyWhenShownLongEnoughVisibleAndUnfocused) {
  const BlurCase& c = GetParam();
  app::open_popup(*desk.app);
  desk.advance(milliseconds(c.lost_after_ms));
  lose_focus();
  desk.app->clear_events();
  // The check is due at 220 ms; regaining focus or breaking a query happens in the last
  // millisecond before it.
  desk.advance(milliseconds(219));
  EXPECT_TRUE(visible());
  if (c.regained) set_focused(true);
  if (c.failing_query) popup->failures().set(c.failing_query, "query failed");
  desk.advance(milliseconds(1));
  popup->failures().clear("is_visible");
  EXPECT_EQ(!visible(), c.hidden);
  EXPECT_EQ(desk.events(), c.hidden ? Strings{"popup-close"} : Strings{});
}

// Worked times: a loss at 100 ms is checked at 320 ms and kept; 279 ms gives 499 ms and keeps, 280
// ms gives 500 ms and hides, so hiding needs 500 ms shown. A failed focus query counts as
// unfocused; a failed visibility query keeps the popup.
INSTANTIATE_TEST_SUITE_P(
    Cases, PopupBlur,
    ::testing::Values(BlurCase{"lost_100ms_after_open_too_recent", 100, nullptr, false, false},
                      BlurCase{"lost_400ms_after_open_hidden_at_620", 400, nullptr, false, true},
                      BlurCase{"check_at_499ms_keeps", 279, nullptr, false, false},
                      BlurCase{"check_at_500ms_hides", 280, nullptr, false, true},
                      BlurCase{"regained_within_220ms", 400, nullptr, true, false},
                      BlurCase{"failed_focus_query_hides", 400, "is_focused", false, true},
                      BlurCase{"failed_visibility_query_keeps", 400, "is_visible", false, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Once the window hid itself, the check emits no popup-close.
TEST_F(Popup, BlurCheckAfterThePageHidItselfSendsNothing) {
  app::open_popup(*desk.app);
  desk.advance(milliseconds(600));
  lose_focus();
  (void)popup->hide();
  desk.app->clear_events();
  desk.advance(milliseconds(220));
  EXPECT_TRUE(desk.events().empty());
}

// Each Unfocused event schedules its own check instead of replacing the earlier one.
TEST_F(Popup, TwoFocusLossesGiveTwoIndependentChecks) {
  app::open_popup(*desk.app);
  desk.advance(milliseconds(100));
  lose_focus();  // its check at 320 ms: too recent
  desk.advance(milliseconds(300));
  lose_focus();  // its check at 620 ms
  desk.advance(milliseconds(20));
  EXPECT_TRUE(visible());  // the first check kept it
  desk.advance(milliseconds(200));
  EXPECT_FALSE(visible());
}

}  // namespace
