/*
 * Tests popup placement in logical points: the frame calculation, the choice of monitor for a
 * point, and the app functions that read the pointer and displays and send moves and resizes to a
 * simulated window. The frame sits 24 points left of and 20 below the pointer and is 360 by 480.
 * It flips left or upward when it would cross the work area less an 8 point margin, and halves
 * round away from zero. The fixture sets the popup's scale and physical size and clears its op
 * log, so each case sees only the ops of the call under test. prepare_popup_at_cursor stores a
 * cursor anchor, which expand_popup_panel then reuses in place of the live pointer.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/windows/placement.hpp"
#include "app/windows/popup.hpp"
#include "support/sim_desktop.hpp"

namespace {

using app::DesktopRect;
using app::PopupFrame;
using app::PopupScreen;
using platform::DesktopPoint;
using platform::sim::make_monitor;

struct FrameCase {
  const char* name;
  std::optional<PopupScreen> screen;
  DesktopPoint pointer;
  PopupFrame expected;
};

// The work area is given in logical points on a monitor of scale 2.
PopupScreen area(double x, double y, double w, double h) { return {{x, y, w, h}, 2}; }

TEST(PopupFrame, WorkedExamples) {
  // Row 3: 1400 - 24 + 360 = 1736 passes 1440 - 8, so the frame opens left at 1400 + 24 - 360 =
  // 1064. Row 4: opening left gives 1094, still past 1432, so x is clamped to 1072. Row 5: below
  // would end at 1300, past 892, so it opens above at 800 - 20 - 480 = 300. Row 6: below ends past
  // 517 and above starts at -100, before 33, so it stays below, clamped to 525 - 8 - 480 = 37.
  const FrameCase cases[] = {
      {"below right of the pointer", area(0, 25, 1440, 875), {100, 100}, {76, 120, 360, 480}},
      {"halves round away from zero", area(0, 25, 1440, 875), {100.5, 100.5}, {77, 121, 360, 480}},
      {"opens left near the right edge", area(0, 25, 1440, 875), {1400, 100}, {1064, 120, 360, 480}},
      {"left then clamped", area(0, 25, 1440, 875), {1430, 100}, {1072, 120, 360, 480}},
      {"opens above near the bottom", area(0, 25, 1440, 875), {500, 800}, {476, 300, 360, 480}},
      {"no room above: stays below, clamped", area(0, 25, 1440, 500), {500, 400}, {476, 37, 360, 480}},
      {"small area: size fits, top-left margin wins", area(0, 0, 300, 200), {10, 10}, {8, 8, 284, 240}},
      {"no display: default size, unclamped", std::nullopt, {200, 300}, {176, 320, 360, 480}},
      {"negative half rounds away from zero", area(-2000, 0, 4000, 1000), {23.5, 100}, {-1, 120, 360, 480}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Row 7: the width shrinks to 300 - 16 = 284, and both x (-14) and y end at the margin 8. Row
    // 9: 23.5 - 24 = -0.5 rounds to -1, with nothing clamped since the area starts at -2000.
    PopupFrame f = app::compute_popup_frame(c.screen, c.pointer);
    EXPECT_EQ(f.x, c.expected.x);
    EXPECT_EQ(f.y, c.expected.y);
    EXPECT_EQ(f.width, c.expected.width);
    EXPECT_EQ(f.height, c.expected.height);
  }
}

TEST(NearestMonitor, ChoosesContainingThenNearestThenFirst) {
  // Physical frames at scale 1 unless given.
  auto left = make_monitor({0, 0, 1000, 800}, {0, 0, 1000, 800});
  auto right = make_monitor({1000, 0, 1000, 800}, {1000, 0, 1000, 800});
  auto far_right = make_monitor({2100, 0, 1000, 800}, {2100, 0, 1000, 800});
  auto overlapping = make_monitor({500, 0, 1000, 800}, {500, 0, 1000, 800});
  auto hidpi = make_monitor({2000, 0, 2000, 1600}, {2000, 0, 2000, 1600}, 2);  // logical 1000..2000
  // A NaN scale is raised to 0.1, so this 1000 pixel frame spans 10000 points and contains x 5000.
  auto nan_scale = make_monitor({0, 0, 1000, 800}, {0, 0, 1000, 800}, std::numeric_limits<double>::quiet_NaN());
  struct Case {
    const char* name;
    std::vector<platform::Monitor> list;
    DesktopPoint point;
    std::optional<std::size_t> expected;
  };
  // Frames are half-open: x 1000 belongs to the right display, and y 800 lies outside the left
  // one, which is still picked as the nearest. In the gap, 2080 is 20 from far_right but 1080 from
  // left. At scale 2 the hidpi frame's 2000..4000 pixels span 1000..2000 points.
  const Case cases[] = {
      {"empty list", {}, {5, 5}, std::nullopt},
      {"inside the second", {left, right}, {1500, 100}, 1},
      {"right edge belongs to the next display", {left, right}, {1000, 100}, 1},
      {"bottom edge is outside", {left}, {10, 800}, 0},
      {"gap: nearest frame", {left, far_right}, {2080, 100}, 1},
      {"gap: equal distance keeps the first listed", {left, far_right}, {1050, 100}, 0},
      {"overlap: first listed wins", {overlapping, right}, {1200, 100}, 0},
      {"frame in logical points (scale 2)", {left, hidpi}, {1500, 100}, 1},
      {"scale NaN counts as 0.1", {nan_scale, right}, {5000, 100}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::nearest_monitor(c.list, c.point), c.expected);
  }
}

class PlacePopup : public ::testing::Test {
 protected:
  testsupport::SimDesktop desk;
  std::shared_ptr<shell::sim::SimWindow> popup = desk.window("popup");

  void set_window(double scale, shell::PhysicalSize size) {
    auto st = popup->state();
    st.scale = scale;
    st.size = size;
    popup->set_state(st);
    popup->clear_ops();
  }
  std::vector<std::string> op_names() const { return popup->op_names(); }
};

TEST_F(PlacePopup, AppliesPositionSizeAndOrderByScaleAndSize) {
  // Work area (0, 25, 1440, 875) logical at scale 2.
  desk.displays.set_monitors({make_monitor({0, 0, 2880, 1800}, {0, 50, 2880, 1750}, 2)});
  struct Case {
    const char* name;
    double window_scale;
    shell::PhysicalSize outer;
    std::vector<std::string> ops;
  };
  // 360 by 480 points is 720 by 960 pixels at scale 2. A window at another scale is moved first,
  // resized, then moved again. A size within half a point, one pixel here, needs no resize. Every
  // row ends at (76, 120) logical.
  const Case cases[] = {
      {"other scale: position, size, position", 1, {360, 480}, {"set_position", "set_size", "set_position"}},
      {"same scale, size right: position only", 2, {720, 960}, {"set_position"}},
      {"same scale, within half a point", 2, {721, 959}, {"set_position"}},
      {"same scale, size wrong: size then position", 2, {720, 800}, {"set_size", "set_position"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_window(c.window_scale, c.outer);
    ASSERT_TRUE(app::place_popup(*desk.app, *popup, {100, 100}).ok());
    EXPECT_EQ(op_names(), c.ops);
    auto ops = popup->ops();
    EXPECT_EQ(ops.back().args, (shell::Json{{"x", 76.0}, {"y", 120.0}, {"unit", "logical"}}));
  }
}

TEST_F(PlacePopup, FailedQueriesSetTheSizeAndFailedOperationsStop) {
  desk.displays.set_monitors({make_monitor({0, 0, 1440, 900}, {0, 0, 1440, 900}, 1)});
  set_window(1, {360, 480});
  // When the outer size cannot be read, the resize is sent anyway.
  popup->failures().set("outer_size", "no frame");
  ASSERT_TRUE(app::place_popup(*desk.app, *popup, {100, 100}).ok());
  EXPECT_EQ(op_names(), (std::vector<std::string>{"set_size", "set_position"}));
  popup->failures().clear("outer_size");

  set_window(1, {100, 100});
  // A refused resize returns its error and stops before the move, and neither op is recorded.
  popup->failures().set("set_size", "size refused");
  auto r = app::place_popup(*desk.app, *popup, {100, 100});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "size refused");
  EXPECT_TRUE(op_names().empty());  // the move after the failed resize is not sent
}

TEST_F(PlacePopup, DisplayListFallsBackToPrimaryThenNone) {
  // When the monitor list cannot be read, the primary display is used; with no primary there is no
  // screen.
  desk.displays.failures().set("monitors", "randr gone");
  desk.displays.set_primary(make_monitor({0, 0, 300, 200}, {0, 0, 300, 200}, 1));
  auto screen = app::popup_screen(*desk.app, {10, 10});
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->work_area.width, 300);

  desk.displays.set_primary(std::nullopt);
  EXPECT_FALSE(app::popup_screen(*desk.app, {10, 10}));
}

TEST_F(PlacePopup, OpensOnTheScreenUnderThePointerOfTwo) {
  // Left: 1920x1080 at scale 1 with a 30 px panel at the top. Right: 2560x1440 physical at
  // scale 2 (1280x720 points) placed to its right.
  desk.displays.set_monitors({make_monitor({0, 0, 1920, 1080}, {0, 30, 1920, 1050}, 1, "left"),
                              make_monitor({3840, 0, 2560, 1440}, {3840, 0, 2560, 1440}, 2, "right")});
  set_window(1, {360, 480});
  desk.pointer.set_location({2500, 700});  // on the right display, near its bottom
  app::open_popup(*desk.app);
  auto ops = popup->ops();
  auto last_move = std::find_if(ops.rbegin(), ops.rend(), [](const auto& op) { return op.name == "set_position"; });
  ASSERT_NE(last_move, ops.rend());
  // The right display spans 1920..3200 by 0..720 points: x = 2500 - 24 = 2476 fits, and below
  // would end at 1200, past 712, so it opens above at 200.
  double x = last_move->args["x"], y = last_move->args["y"];
  // Inside the right display's work area (1920..3200 x 0..720 points), next to the pointer.
  EXPECT_EQ(x, 2476);
  EXPECT_EQ(y, 700 - 20 - 480);
  EXPECT_GE(x, 1920 + 8);
  EXPECT_LE(x + 360, 3200 - 8);
  // Different scale from the window's: position, size, position.
  std::vector<std::string> placement;
  for (const auto& op : ops)
    if (op.name == "set_position" || op.name == "set_size") placement.push_back(op.name);
  EXPECT_EQ(placement, (std::vector<std::string>{"set_position", "set_size", "set_position"}));

  popup->clear_ops();
  // The second open hides the visible popup; the third opens on the left display, above the
  // pointer, since its work area ends at 1080.
  app::open_popup(*desk.app);  // toggle: hide
  desk.pointer.set_location({300, 1070});  // left display, bottom edge
  app::open_popup(*desk.app);
  ops = popup->ops();
  last_move = std::find_if(ops.rbegin(), ops.rend(), [](const auto& op) { return op.name == "set_position"; });
  EXPECT_EQ(last_move->args["x"], 276.0);
  EXPECT_EQ(last_move->args["y"], 1070.0 - 20 - 480);
}

TEST_F(PlacePopup, PointerFallbacks) {
  // A logical location is used as it is; the physical position (500, 600) only counts once that
  // query fails.
  desk.pointer.set_location({111, 222}, {500, 600});
  EXPECT_EQ(app::desktop_cursor(*desk.app, *popup).x, 111);

  desk.pointer.failures().set("location", "no native pointer");
  struct Case {
    const char* name;
    std::optional<double> scale;  // none: the query fails
    DesktopPoint expected;
  };
  // The physical position is divided by the window scale, raised to at least 0.1: 500 / 0.1 =
  // 5000.
  const Case cases[] = {
      {"physical divided by the window scale", 2.0, {250, 300}},
      {"scale below 0.1 raised to 0.1", 0.05, {5000, 6000}},
      {"NaN scale raised to 0.1", std::numeric_limits<double>::quiet_NaN(), {5000, 6000}},
      {"failed scale query counts as 1", std::nullopt, {500, 600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.scale) {
      popup->failures().clear("scale_factor");
      auto st = popup->state();
      st.scale = *c.scale;
      popup->set_state(st);
    } else {
      popup->failures().set("scale_factor", "gone");
    }
    auto p = app::desktop_cursor(*desk.app, *popup);
    EXPECT_DOUBLE_EQ(p.x, c.expected.x);
    EXPECT_DOUBLE_EQ(p.y, c.expected.y);
  }
  // With both pointer queries failing, the fixed point (400, 300) is used.
  desk.pointer.failures().set("physical_position", "no pointer");
  auto p = app::desktop_cursor(*desk.app, *popup);
  EXPECT_EQ(p.x, 400);
  EXPECT_EQ(p.y, 300);
}

TEST_F(PlacePopup, ExpandUsesTheAnchorAndLeavesItAlone) {
  desk.displays.set_monitors({make_monitor({0, 0, 1440, 900}, {0, 0, 1440, 900}, 1)});
  set_window(1, {360, 480});
  desk.pointer.set_location({100, 100});
  // Before any prepare there is no anchor, so expand uses the live pointer: 100 - 24 = 76.
  ASSERT_TRUE(app::expand_popup_panel(*desk.app, *popup).ok());
  EXPECT_FALSE(app::cursor_anchor(*desk.app));  // before any open: pointer used, no anchor
  EXPECT_EQ(popup->ops().back().args["x"], 76.0);

  // Prepare shrinks the popup to 128 by 128 and centres it on the pointer at 100 - 64 = 36, then
  // stores the anchor.
  ASSERT_TRUE(app::prepare_popup_at_cursor(*desk.app, *popup).ok());
  auto ops = popup->ops();
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(ops[ops.size() - 2].args, (shell::Json{{"width", 128.0}, {"height", 128.0}}));
  EXPECT_EQ(ops.back().args, (shell::Json{{"x", 36.0}, {"y", 36.0}, {"unit", "logical"}}));
  ASSERT_TRUE(app::cursor_anchor(*desk.app));

  desk.pointer.set_location({700, 500});
  set_window(1, {360, 480});
  // Expand places from the stored anchor (100, 100), not from the moved pointer, and leaves the
  // anchor as it was.
  ASSERT_TRUE(app::expand_popup_panel(*desk.app, *popup).ok());
  EXPECT_EQ(popup->ops().back().args["x"], 76.0);  // the anchor (100, 100), not the pointer
  EXPECT_EQ(app::cursor_anchor(*desk.app)->x, 100);
}

TEST_F(PlacePopup, PrepareStopsAtAFailedResize) {
  desk.pointer.set_location({100.5, 100.5});
  // A refused resize returns its error before any move, and nothing is recorded.
  popup->failures().set("set_size", "refused");
  auto r = app::prepare_popup_at_cursor(*desk.app, *popup);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "refused");
  EXPECT_TRUE(popup->ops().empty());
  popup->failures().clear("set_size");
  // After the failure clears, 100.5 - 64 = 36.5 is placed.
  ASSERT_TRUE(app::prepare_popup_at_cursor(*desk.app, *popup).ok());
  EXPECT_EQ(popup->ops().back().args["x"], 37.0);  // 36.5 rounds away from zero
}

}  // namespace
