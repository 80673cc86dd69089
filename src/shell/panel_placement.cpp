/*
 * Places points on outputs. nearest picks the output whose rectangle holds a point, else the one
 * at the least squared distance, the earliest winning ties. panel_spot uses logical frames and
 * gives margins from the chosen output's corner. logical_from_physical uses each frame multiplied
 * by its scale and maps back through that output's scale.
 */
#include "shell/panel_placement.hpp"

#include <algorithm>
#include <cmath>

namespace shell {
namespace {

struct Rect {
  double x, y, width, height;
};

double distance2(const Rect& r, double px, double py) {
  // The edges are half-open. A point inside returns -1, below any outside distance, so a holding
  // rectangle always beats a near one.
  if (r.x <= px && px < r.x + r.width && r.y <= py && py < r.y + r.height) return -1;
  // dx is how far the point lies left or right of the rectangle, zero when it lies within its
  // span.
  const double dx = std::max({r.x - px, 0.0, px - (r.x + r.width)});
  const double dy = std::max({r.y - py, 0.0, py - (r.y + r.height)});
  return dx * dx + dy * dy;
}

// Index of the rectangle holding the point, else of the nearest; the first wins a tie.
template <class ToRect>
std::optional<std::size_t> nearest(const std::vector<PanelOutput>& outputs, double px, double py, ToRect to_rect) {
  std::optional<std::size_t> best;
  double best_d = 0;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const double d = distance2(to_rect(outputs[i]), px, py);
    // The strict comparison keeps the earliest of equally near rectangles.
    if (!best || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// A scale below 1 is treated as 1.
int scale_of(const PanelOutput& o) { return std::max(1, o.scale); }

}  // namespace

std::optional<PanelSpot> panel_spot(const std::vector<PanelOutput>& outputs, int x, int y) {
  auto i = nearest(outputs, x, y, [](const PanelOutput& o) {
    return Rect{double(o.x), double(o.y), double(o.width), double(o.height)};
  });
  if (!i) return std::nullopt;
  // The margins are negative or beyond the output when the point lies outside every output.
  return PanelSpot{*i, x - outputs[*i].x, y - outputs[*i].y};
}

LogicalPosition logical_from_physical(const std::vector<PanelOutput>& outputs, PhysicalPosition pos) {
  auto i = nearest(outputs, pos.x, pos.y, [](const PanelOutput& o) {
    const double s = scale_of(o);
    return Rect{o.x * s, o.y * s, o.width * s, o.height * s};
  });
  if (!i) return {double(pos.x), double(pos.y)};
  const PanelOutput& o = outputs[*i];
  const double s = scale_of(o);
  // An output at x 1920 with scale 2 starts at physical 3840, so physical 4000 becomes 1920 + 160
  // / 2 = 2000.
  return {o.x + (pos.x - o.x * s) / s, o.y + (pos.y - o.y * s) / s};
}

}  // namespace shell
