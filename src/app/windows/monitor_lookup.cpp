/*
 * Finds which display holds a point or a window, in physical pixels. Both lookups list the
 * displays and turn each into a physical frame. nearest_rect then prefers a frame holding the
 * point and otherwise the frame closest to it. monitor_containing accepts only a frame that holds
 * the point; current_monitor uses the window's centre and accepts the nearest.
 */
#include "app/windows/monitor_lookup.hpp"

#include <algorithm>

#include "platform/platform.hpp"

namespace app {

namespace {

bool holds(const DesktopRect& r, platform::DesktopPoint p) {
  // Half-open: a point on the right or bottom edge belongs to the next frame.
  return r.x <= p.x && p.x < r.x + r.width && r.y <= p.y && p.y < r.y + r.height;
}

double squared_distance(const DesktopRect& r, platform::DesktopPoint p) {
  // dx is zero when the point is within the frame horizontally. Example: a frame at x 0, width 100
  // and a point at x 130 give dx 30.
  double dx = std::max({r.x - p.x, 0.0, p.x - (r.x + r.width)});
  double dy = std::max({r.y - p.y, 0.0, p.y - (r.y + r.height)});
  return dx * dx + dy * dy;
}

std::vector<platform::Monitor> list_monitors(shell::App& app) {
  auto* displays = app.platform().displays;
  // No display service, or a failed listing, yields an empty list and so no display.
  if (!displays) return {};
  auto all = displays->monitors();
  return all.ok() ? std::move(*all) : std::vector<platform::Monitor>{};
}

std::optional<platform::Monitor> pick(shell::App& app, platform::DesktopPoint p, bool inside_only) {
  auto list = list_monitors(app);
  std::vector<DesktopRect> frames;
  for (const auto& m : list) frames.push_back(physical_frame(m));
  if (auto i = nearest_rect(frames, p, inside_only)) return list[*i];
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> nearest_rect(const std::vector<DesktopRect>& rects, platform::DesktopPoint point,
                                        bool inside_only) {
  std::optional<std::size_t> best;
  double best_distance = 0;
  for (std::size_t i = 0; i < rects.size(); ++i) {
    // -1 marks a holding frame, so it beats any distance of zero or more.
    double d = holds(rects[i], point) ? -1 : squared_distance(rects[i], point);
    // With inside_only, frames that do not hold the point are skipped, including ones touching it
    // at distance 0.
    if (inside_only && d >= 0) continue;
    if (!best || d < best_distance) {  // a tie or NaN keeps the earlier one
      best = i;
      best_distance = d;
    }
  }
  return best;
}

DesktopRect physical_frame(const platform::Monitor& m) {
  return {double(m.position.x), double(m.position.y), double(m.size.width), double(m.size.height)};
}

std::optional<platform::Monitor> monitor_containing(shell::App& app, platform::DesktopPoint physical) {
  return pick(app, physical, true);
}

std::optional<platform::Monitor> current_monitor(shell::App& app, shell::Window& window) {
  auto pos = window.outer_position();
  auto size = window.outer_size();
  // Without the window's position and size, no display is reported.
  if (!pos.ok() || !size.ok()) return std::nullopt;
  return pick(app, {pos->x + size->width / 2.0, pos->y + size->height / 2.0}, false);
}

}  // namespace app
