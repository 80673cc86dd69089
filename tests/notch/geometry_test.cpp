#include <gtest/gtest.h>

#include <optional>

#include "notch/geometry.hpp"
#include "notch_fixture.hpp"

namespace notchtest {
namespace {

using notch::Geometry;

// A monitor in points (scale 1) with explicit housing values.
platform::Monitor with_housing(platform::PixelRect frame, double inset, double left, double right) {
  auto m = plain_monitor(frame);
  m.housing = platform::CameraHousing{inset, left, right};
  return m;
}

TEST(NotchGeometry, LaptopDisplayAtScaleTwo) {
  auto g = notch::detect({laptop_monitor()});
  ASSERT_TRUE(g);
  EXPECT_EQ(*g, (Geometry{458, 726, 596, 256, 756, 0, 188, 32}));
  EXPECT_EQ(notch::metrics_json(*g),
            (Json{{"notchW", 188.0}, {"notchH", 32.0}, {"winW", 596.0}, {"winH", 256.0}, {"panelW", 540.0}, {"panelH", 228.0}}));
}

TEST(NotchGeometry, DetectionTable) {
  const platform::PixelRect frame{0, 0, 1000, 800};
  struct Case {
    const char* name;
    std::vector<platform::Monitor> monitors;
    std::optional<double> notch_width;  // none: no notch found
  };
  const Case cases[] = {
      {"no monitors", {}, std::nullopt},
      {"no housing", {plain_monitor(frame)}, std::nullopt},
      {"top inset 0", {with_housing(frame, 0, 400, 400)}, std::nullopt},
      {"negative inset", {with_housing(frame, -3, 400, 400)}, std::nullopt},
      {"left area 0", {with_housing(frame, 30, 0, 400)}, std::nullopt},
      {"right area 0", {with_housing(frame, 30, 400, 0)}, std::nullopt},
      {"width exactly 40", {with_housing(frame, 30, 480, 480)}, 40.0},
      {"width 39.99", {with_housing(frame, 30, 480, 480.01)}, std::nullopt},
      {"first qualifying wins",
       {with_housing(frame, 30, 0, 400), with_housing({1000, 0, 1000, 800}, 30, 450, 450),
        with_housing({2000, 0, 1000, 800}, 30, 300, 300)},
       100.0},
  };
  for (const auto& c : cases) {
    auto g = notch::detect(c.monitors);
    ASSERT_EQ(g.has_value(), c.notch_width.has_value()) << c.name;
    if (g) { EXPECT_DOUBLE_EQ(g->notch_width, *c.notch_width) << c.name; }
  }
}

TEST(NotchGeometry, SecondDisplayAboveTheFirstHasNegativeTop) {
  // First display 1920 x 1080 at the origin; the notched laptop above it, shifted right.
  auto g = notch::detect({plain_monitor({0, 0, 1920, 1080}), laptop_monitor(400, -1964)});
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(g->top_y, -982);
  EXPECT_DOUBLE_EQ(g->center_x, 200 + 756);
  // Bottom-left space of the first display: the laptop's top edge is 1080 + 982 up.
  EXPECT_DOUBLE_EQ(g->window_y, 1080 + 982 - 256);
}

TEST(NotchGeometry, WindowLeftEdgeRoundsHalvesAwayFromZero) {
  // centre = left area + 41 / 2: 379 + 20.5 = 399.5 (minus 298 = 101.5); 277 + 20.5 = 297.5 (-0.5).
  EXPECT_DOUBLE_EQ(notch::detect({with_housing({0, 0, 800, 600}, 30, 379, 380)})->window_x, 102);
  EXPECT_DOUBLE_EQ(notch::detect({with_housing({0, 0, 800, 600}, 30, 277, 482)})->window_x, -1);
}

TEST(NotchGeometry, TriggerZoneAndHoverRegionEdges) {
  const Geometry g = *notch::detect({laptop_monitor()});  // centre 756, top 0, 188 x 32
  struct Case {
    double x, y;
    bool trigger, hover;
  };
  const Case cases[] = {
      {756, -1, true, true},           // one point above the top edge
      {756, -1.5, false, false},
      {756 - 94, 32, true, true},      // housing corner
      {756 + 94.5, 10, false, true},   // beside the housing, over the panel
      {756, 32 + 206, false, true},    // last row of the hover region
      {756, 32 + 207, false, false},
      {756 + 280, 100, false, true},
      {756 - 280.5, 100, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notch::in_trigger_zone(g, c.x, c.y), c.trigger) << c.x << "," << c.y;
    EXPECT_EQ(notch::in_hover_region(g, c.x, c.y), c.hover) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace notchtest
