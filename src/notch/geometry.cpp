/*
 * Finds the camera housing in the monitor list and derives the island window's placement and the
 * page's sizes from it. detect picks the first monitor whose housing has a positive top inset and
 * positive side areas that leave at least MIN_NOTCH_WIDTH between them. The two hit tests compare
 * a pointer position against the resulting Geometry.
 */
#include "notch/geometry.hpp"

#include <algorithm>
#include <cmath>

#include "app/windows/placement.hpp"

namespace notch {

namespace {

// Half the panel plus 10 points, which gives 540/2 + 10 = 280 points on either side of the centre.
constexpr double HOVER_HALF_WIDTH = NOTCH_PANEL_WIDTH / 2 + 10;
constexpr double HOVER_BOTTOM_MARGIN = 10;

}  // namespace

std::optional<Geometry> detect(const std::vector<platform::Monitor>& monitors) {
  if (monitors.empty()) return std::nullopt;
  const double first_height = app::logical_frame(monitors.front()).height;
  for (const auto& monitor : monitors) {
    if (!monitor.housing) continue;
    const auto& housing = *monitor.housing;
    // The test is written as !(x > 0) so that a NaN inset is skipped as well.
    if (!(housing.top_inset > 0)) continue;
    const double left = housing.left_area_width;
    const double right = housing.right_area_width;
    if (!(left > 0) || !(right > 0)) continue;
    const app::DesktopRect frame = app::logical_frame(monitor);
    // The notch is what the two side areas leave: a 1512-wide frame with 660 on each side gives
    // 192.
    const double notch_width = frame.width - left - right;
    if (!(notch_width >= MIN_NOTCH_WIDTH)) continue;

    Geometry g;
    g.notch_width = notch_width;
    g.notch_height = housing.top_inset;
    g.center_x = frame.x + left + notch_width * 0.5;
    g.window_width = NOTCH_WINDOW_WIDTH;
    g.window_height = g.notch_height + NOTCH_PANEL_EXTRA_HEIGHT + NOTCH_PANEL_MARGIN;
    // The window is centred on the housing and rounded to whole points: a centre of 756 gives 756
    // - 298 = 458.
    g.window_x = std::round(g.center_x - NOTCH_WINDOW_WIDTH / 2);
    // The monitor's frame with a bottom-left origin at the first monitor's bottom edge.
    const double appkit_y = first_height - (frame.y + frame.height);
    // The window's bottom edge is placed so that its top meets the monitor's top edge.
    g.window_y = appkit_y + frame.height - g.window_height;
    // This reduces to frame.y, the monitor's top edge in the pointer's top-down space.
    g.top_y = first_height - (appkit_y + frame.height);
    return g;
  }
  return std::nullopt;
}

nlohmann::ordered_json metrics_json(const Geometry& g) {
  nlohmann::ordered_json j;
  j["notchW"] = g.notch_width;
  j["notchH"] = g.notch_height;
  j["winW"] = NOTCH_WINDOW_WIDTH;
  j["winH"] = g.window_height;
  j["panelW"] = NOTCH_PANEL_WIDTH;
  j["panelH"] = g.notch_height + NOTCH_PANEL_EXTRA_HEIGHT;
  return j;
}

bool in_trigger_zone(const Geometry& g, double x, double y) {
  // There is one point of slack above the top edge, so with top_y at 0 a pointer at y = -1 still
  // counts.
  return std::abs(x - g.center_x) <= g.notch_width * 0.5 && g.top_y - 1 <= y && y <= g.notch_height + g.top_y;
}

bool in_hover_region(const Geometry& g, double x, double y) {
  return std::abs(x - g.center_x) <= HOVER_HALF_WIDTH && g.top_y - 1 <= y &&
         y <= g.notch_height + g.top_y + NOTCH_PANEL_EXTRA_HEIGHT + HOVER_BOTTOM_MARGIN;
}

}  // namespace notch
