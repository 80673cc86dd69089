/*
 * Drives the control popover functions against a simulated desktop, then checks the window ops
 * they record, the positions they send and the app events they emit. The fixture sets one display
 * and the window's scale. Each test calls an open, refit, tray or settings function and reads back
 * the op log. Positions are sent in physical pixels and sizes in logical points, so at scale 2 a
 * 280 by 360 point popover is 560 by 720 pixels. shown_at fakes an already placed popover and
 * empties the log, so refit tests see only the refit's own ops.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/windows/control.hpp"
#include "support/sim_desktop.hpp"

namespace {

using Strings = std::vector<std::string>;
using app::IconRect;

// Scale 2, one display (0, 0, 2880, 1800) physical; popover 560 x 720 physical.
class Control : public ::testing::Test {
 public:
  testsupport::SimDesktop desk;
  std::shared_ptr<shell::sim::SimWindow> control = desk.window("control");

  void SetUp() override {
    desk.displays.set_monitors({platform::sim::make_monitor({0, 0, 2880, 1800}, {0, 50, 2880, 1750}, 2)});
    // The scale is set on the window's state because the popover code reads the window's scale
    // factor; the fallback test shows that a failed window query makes it use 1.
    set_scale(2);
  }
  void set_scale(double s) {
    auto st = control->state();
    st.scale = s;
    control->set_state(st);
  }
  // Walks from the newest op backwards, so a test sees the final call of that name; with no match
  // it returns null Json, which fails any comparison against an expected object.
  shell::Json last(const char* op) const {
    auto ops = control->ops();
    for (auto it = ops.rbegin(); it != ops.rend(); ++it)
      if (it->name == op) return it->args;
    return nullptr;
  }
  // Shows the popover as if placed at (x, y), `height` points tall.
  void shown_at(std::int32_t x, std::int32_t y, std::uint32_t height) {
    auto st = control->state();
    st.visible = true;
    st.position = {x, y};
    // The width stays 560 pixels and the point height is doubled, so this helper only fits the
    // fixture's scale of 2.
    st.size = {560, height * 2};
    control->set_state(st);
    // Clearing here keeps the ops of an earlier open out of the refit assertions.
    control->clear_ops();
  }
};

TEST_F(Control, PopoverPositionWorkedExamples) {
  struct Case {
    const char* name;
    // A true first field marks a rectangle in logical points that is multiplied by the scale, so
    // row 3's (1400, 0, 22, 24) becomes row 1's pixels and gives the same position.
    IconRect icon;
    // With an empty icon rectangle the click stands in for it as a 32 pixel square: centre 1000 +
    // 16 = 1016, top 10 + 32 + 16 = 58.
    platform::PixelPoint click;
    std::int32_t x, y;
  };
  // Row 1: centre 2800 + 22 = 2822, and left 2822 - 280 = 2542 runs past 2880, so it is clamped to
  // 2880 - 8 - 560 = 2312; y is the icon bottom 48 plus an 8 point gap (16 pixels) = 64. Row 5:
  // below would end at 1764 + 720, past 1800, so it opens above at 1700 - 16 - 720 = 964.
  const Case cases[] = {
      {"icon at the right edge, clamped", {false, 2800, 0, 44, 48}, {0, 0}, 2312, 64},
      {"icon at the left, clamped to the margin", {false, 200, 0, 44, 48}, {0, 0}, 8, 64},
      {"icon in logical points", {true, 1400, 0, 22, 24}, {0, 0}, 2312, 64},
      {"no icon rectangle: square at the click", {false, 0, 0, 0, 0}, {1000, 10}, 1016 - 280, 58},
      {"icon low on the screen: above it", {false, 1000, 1700, 44, 48}, {0, 0}, 1022 - 280, 964},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)control->hide();
    app::open_control_popover(*desk.app, c.icon, c.click);
    EXPECT_EQ(last("set_position"), (shell::Json{{"x", c.x}, {"y", c.y}, {"unit", "physical"}}));
  }
}

TEST_F(Control, OpenOrderAndToggle) {
  app::open_control_popover(*desk.app, {false, 2800, 0, 44, 48}, {0, 0});
  // The size goes before the position, always-on-top before the panel style, and show and focus
  // come last.
  EXPECT_EQ(control->op_names(),
            (Strings{"set_size", "set_position", "set_always_on_top", "apply_panel_style", "show", "set_focus"}));
  // Sizes are in logical points; 360 is the height used before any refit has stored one.
  EXPECT_EQ(control->ops()[0].args, (shell::Json{{"width", 280.0}, {"height", 360.0}}));
  auto style = control->state().panel;
  EXPECT_TRUE(style.shadow);
  EXPECT_TRUE(style.hide_title_buttons);
  EXPECT_TRUE(style.keep_above);  // the panel hints do not undo the always-on-top
  EXPECT_TRUE(control->state().always_on_top);
  EXPECT_EQ(desk.events(), Strings{"control-open"});

  control->clear_ops();
  // A second open while the popover is visible only hides it and emits no second event.
  app::open_control_popover(*desk.app, {false, 2800, 0, 44, 48}, {0, 0});
  EXPECT_EQ(control->op_names(), Strings{"hide"});
  EXPECT_EQ(desk.events(), Strings{"control-open"});
}

TEST_F(Control, FallbacksWithoutScaleOuterSizeOrDisplay) {
  // Outer size unknown: 280 x s by 360 x s; scale unknown: 1; no display: unclamped.
  control->failures().set("scale_factor", "gone");
  control->failures().set("outer_size", "gone");
  desk.displays.set_monitors({});
  app::open_control_popover(*desk.app, {false, 200, 0, 44, 48}, {0, 0});
  // cx 222, below (0 < 160), top 0 + 48 + 8, left 222 - 140.
  EXPECT_EQ(last("set_position"), (shell::Json{{"x", 82}, {"y", 56}, {"unit", "physical"}}));
}

TEST_F(Control, MissingControlWindowWritesOneLine) {
  // This desktop has only the main window, so every lookup of the control window fails.
  testsupport::SimDesktop bare({"main"});
  ::testing::internal::CaptureStderr();
  app::open_control_popover(*bare.app, {false, 0, 0, 10, 10}, {0, 0});
  app::fit_control_height(*bare.app, 400);
  // The two calls together write exactly one line, and neither emits an event.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[quorvel] control window missing\n");
  EXPECT_TRUE(bare.events().empty());
}

// The height is rounded up to a whole point and kept within 200..720: 500.4 gives 501, 100 is
// raised to 200, 1000 is cut to 720; NaN and infinity give no value.
TEST(ControlHeight, RefitRange) {
  struct Case {
    double requested;
    std::optional<std::uint64_t> stored;
  };
  const Case cases[] = {{500.4, 501}, {100, 200}, {1000, 720}, {200.2, 201}, {720, 720},
                        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
                        {std::numeric_limits<double>::infinity(), std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    EXPECT_EQ(app::control_height_for(c.requested), c.stored);
  }
}

TEST_F(Control, RefitBelowKeepsTheTopEdge) {
  app::open_control_popover(*desk.app, {false, 2800, 0, 44, 48}, {0, 0});
  shown_at(2312, 64, 360);
  // The popover opened below, so only its bottom moves and y stays 64; the stored height becomes
  // 501.
  app::fit_control_height(*desk.app, 500.4);
  EXPECT_EQ(app::control_height(*desk.app), 501u);
  EXPECT_EQ(control->op_names(), (Strings{"set_size", "set_position"}));
  EXPECT_EQ(last("set_size"), (shell::Json{{"width", 280.0}, {"height", 501.0}}));
  EXPECT_EQ(last("set_position"), (shell::Json{{"x", 2312}, {"y", 64}, {"unit", "physical"}}));
}

TEST_F(Control, RefitAboveKeepsTheBottomEdge) {
  app::open_control_popover(*desk.app, {false, 1000, 1700, 44, 48}, {0, 0});  // opens above
  shown_at(742, 1000, 360);
  // Opened above, so the bottom edge stays put: 1000 + 360 x 2 = 1720, minus 501 x 2 = 1002, gives
  // y 718.
  app::fit_control_height(*desk.app, 501);
  EXPECT_EQ(last("set_position"), (shell::Json{{"x", 742}, {"y", 718}, {"unit", "physical"}}));
}

TEST_F(Control, RefitThatChangesNothingOnlyStoresTheHeight) {
  struct Case {
    const char* name;
    std::function<void(Control&)> arrange;
    double requested;
    std::uint64_t stored;
  };
  // 360.5 rounds up to 361, the height already shown, so nothing is resized. A hidden popover or
  // an unknown visibility only stores the height. A NaN request leaves the stored 300 from the row
  // before it unchanged.
  const Case cases[] = {
      {"less than a point from the current height", [](Control& t) { t.shown_at(10, 64, 361); }, 360.5, 361},
      {"hidden", [](Control& t) { (void)t.control->hide(); t.control->clear_ops(); }, 450, 450},
      {"visibility query fails", [](Control& t) {
         t.shown_at(10, 64, 360);
         t.control->failures().set("is_visible", "x");
       }, 300, 300},
      {"not finite", [](Control& t) { t.shown_at(10, 64, 360); }, std::numeric_limits<double>::quiet_NaN(), 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(*this);
    app::fit_control_height(*desk.app, c.requested);
    EXPECT_EQ(app::control_height(*desk.app), c.stored);
    EXPECT_TRUE(control->op_names().empty());
    // Cleared so the visibility failure does not carry into the next row.
    control->failures().clear("is_visible");
  }
  // The next open uses the stored height.
  (void)control->hide();
  control->clear_ops();
  app::open_control_popover(*desk.app, {false, 2800, 0, 44, 48}, {0, 0});
  // The stored 300 from the rows above, not 360, becomes the opening height.
  EXPECT_EQ(control->ops()[0].args, (shell::Json{{"width", 280.0}, {"height", 300.0}}));
}

TEST_F(Control, RefitWithoutPositionOnlyResizes) {
  shown_at(10, 64, 360);
  // When the outer position cannot be read, the move is skipped and only the resize is sent.
  control->failures().set("outer_position", "x");
  app::fit_control_height(*desk.app, 400);
  EXPECT_EQ(control->op_names(), Strings{"set_size"});
}

TEST_F(Control, RefitClampsIntoTheCurrentDisplay) {
  app::open_control_popover(*desk.app, {false, 1000, 1700, 44, 48}, {0, 0});  // above
  shown_at(742, 20, 300);
  app::fit_control_height(*desk.app, 720);
  // y' = 20 - 420 x 2 < 8: clamped to the top margin.
  EXPECT_EQ(last("set_position")["y"], 8);
}

TEST_F(Control, TrayEvents) {
  using Kind = shell::TrayEvent::Kind;
  using Button = shell::TrayButton;
  using State = shell::TrayButtonState;
  struct Case {
    const char* name;
    Kind kind;
    Button button;
    State state;
    bool opens;
  };
  // Only a Click with the Left or Right button in the Up state opens; a press, the middle button
  // and the hover kinds leave the popover hidden and emit nothing.
  const Case cases[] = {
      {"left release", Kind::Click, Button::Left, State::Up, true},
      {"right release", Kind::Click, Button::Right, State::Up, true},
      {"middle release", Kind::Click, Button::Middle, State::Up, false},
      {"left press", Kind::Click, Button::Left, State::Down, false},
      {"enter", Kind::Enter, Button::Left, State::Up, false},
      {"move", Kind::Move, Button::Left, State::Up, false},
      {"leave", Kind::Leave, Button::Left, State::Up, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)control->hide();
    // Events are cleared each row so one row's control-open cannot satisfy the next.
    desk.app->clear_events();
    shell::TrayEvent ev;
    ev.kind = c.kind;
    ev.button = c.button;
    ev.state = c.state;
    ev.rect = {{2800, 0}, {44, 48}};
    app::handle_tray_event(*desk.app, ev);
    EXPECT_EQ(control->state().visible, c.opens);
    EXPECT_EQ(desk.events(), c.opens ? Strings{"control-open"} : Strings{});
  }
}

TEST_F(Control, DoubleClickShowsTheDashboard) {
  auto main = desk.window("main");
  (void)main->hide();
  app::open_control_popover(*desk.app, {false, 2800, 0, 44, 48}, {0, 0});
  shell::TrayEvent ev;
  ev.kind = shell::TrayEvent::Kind::DoubleClick;
  // With the event's default button, a double click hides the popover and shows and focuses the
  // main window.
  app::handle_tray_event(*desk.app, ev);
  EXPECT_FALSE(control->state().visible);
  EXPECT_TRUE(main->state().visible);
  EXPECT_TRUE(main->state().focused);

  ev.button = shell::TrayButton::Right;
  (void)main->hide();
  // A right-button double click leaves the main window hidden.
  app::handle_tray_event(*desk.app, ev);
  EXPECT_FALSE(main->state().visible);
}

TEST_F(Control, SettingsWindow) {
  auto settings = desk.window("settings");
  app::open_control_popover(*desk.app, {false, 2800, 0, 44, 48}, {0, 0});
  app::open_settings_window(*desk.app);
  EXPECT_FALSE(control->state().visible);
  // Opening settings first hides the popover, then sets a 390 by 640 point size, centres the
  // window, shows it and gives it focus.
  EXPECT_EQ(settings->op_names(), (Strings{"set_size", "center", "show", "set_focus"}));
  EXPECT_EQ(settings->ops()[0].args, (shell::Json{{"width", 390.0}, {"height", 640.0}}));
  EXPECT_EQ(desk.events().back(), "settings-open");

  testsupport::SimDesktop no_settings({"main", "control"});
  app::open_control_popover(*no_settings.app, {false, 10, 0, 44, 48}, {0, 0});
  no_settings.app->clear_events();
  app::open_settings_window(*no_settings.app);
  EXPECT_FALSE(no_settings.window("control")->state().visible);
  // Without a settings window the popover is still hidden, but no settings-open event follows.
  EXPECT_TRUE(no_settings.events().empty());
}

}  // namespace
