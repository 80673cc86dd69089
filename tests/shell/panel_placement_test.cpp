/*
 * Tests panel_spot and logical_from_physical against outputs given as x, y, width, height and
 * scale. panel_spot picks the output that holds a logical point, or else the nearest one, with the
 * first listed winning ties. It then gives the point relative to that output's origin.
 * logical_from_physical maps a physical position to logical coordinates. It uses the scale of the
 * output whose physical frame holds the position, or else the nearest such frame.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/panel_placement.hpp"

namespace {

using shell::PanelOutput;

// Two outputs side by side, the right one shorter and at scale 2; a gap below the right one.
const std::vector<PanelOutput> kOutputs = {{0, 0, 1280, 800, 1}, {1280, 0, 1024, 768, 2}};

struct SpotCase {
  std::string what;
  int x, y;
  std::size_t output;
  int left, top;
};

// Outputs are half-open, so x = 1280 lies on the second output. (2000, 790) is 22 below the second
// output's bottom but 720 right of the first, so the second wins and top stays 790, outside it.
TEST(PanelSpot, OnTheOutputHoldingThePointElseTheNearest) {
  const std::vector<SpotCase> cases = {
      {"inside the first output", 276, 220, 0, 276, 220},
      {"inside the second output", 1776, 170, 1, 496, 170},
      {"the first output's right edge belongs to the second", 1280, 10, 1, 0, 10},
      {"the last column of the first output", 1279, 10, 0, 1279, 10},
      {"below the shorter output, nearer to it than to the first", 2000, 790, 1, 720, 790},
      {"left of every output: the first, with a negative margin", -30, 100, 0, -30, 100},
  };
  for (const auto& c : cases) {
    auto spot = shell::panel_spot(kOutputs, c.x, c.y);
    ASSERT_TRUE(spot.has_value()) << c.what;
    EXPECT_EQ(spot->output, c.output) << c.what;
    EXPECT_EQ(spot->left, c.left) << c.what;
    EXPECT_EQ(spot->top, c.top) << c.what;
  }
}

TEST(PanelSpot, EqualDistanceKeepsTheFirstListed) {
  // Two outputs with a 100-unit gap between them: the middle of the gap is 50 from each.
  const std::vector<PanelOutput> apart = {{0, 0, 100, 100, 1}, {200, 0, 100, 100, 1}};
  auto spot = shell::panel_spot(apart, 150, 50);
  ASSERT_TRUE(spot.has_value());
  EXPECT_EQ(spot->output, 0u);
  EXPECT_EQ(spot->left, 150);
}

TEST(PanelSpot, NoOutputsNoSpot) { EXPECT_FALSE(shell::panel_spot({}, 10, 10).has_value()); }

struct PhysicalCase {
  std::string what;
  shell::PhysicalPosition pos;
  double x, y;
};

// A physical frame is the logical origin and size times the scale. (3000, 100) gives 1280 + (3000
// − 2560) / 2 = 1500 and 100 / 2 = 50. (2000, 10) is 560 from the second frame but 720 from the
// first, giving 1280 − 560 / 2 = 1000.
TEST(LogicalFromPhysical, EachOutputByItsOwnScale) {
  // Physical frames: the first 0..1280 at scale 1, the second 2560..4608 at scale 2.
  const std::vector<PhysicalCase> cases = {
      {"on the scale-1 output", {992, 39}, 992, 39},
      {"on the scale-2 output", {3000, 100}, 1500, 50},
      {"the scale-2 output's top-left corner", {2560, 0}, 1280, 0},
      {"in the physical gap between them: the nearer one, the second", {2000, 10}, 1000, 5},
  };
  for (const auto& c : cases) {
    auto at = shell::logical_from_physical(kOutputs, c.pos);
    EXPECT_DOUBLE_EQ(at.x, c.x) << c.what;
    EXPECT_DOUBLE_EQ(at.y, c.y) << c.what;
  }
  // With no outputs the position comes back unchanged.
  auto same = shell::logical_from_physical({}, {17, 23});
  EXPECT_DOUBLE_EQ(same.x, 17);
  EXPECT_DOUBLE_EQ(same.y, 23);
}

}  // namespace
