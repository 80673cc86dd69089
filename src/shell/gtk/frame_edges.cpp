/*
 * Maps a pointer position inside an undecorated window to the resize edge under it, and maps that
 * edge to the name of its pointer.
 */
#include "shell/gtk/frame_edges.hpp"

namespace shell::gtk {

std::optional<GdkWindowEdge> edge_at(double x, double y, double width, double height) {
  // Points outside the window, including those exactly on its width or height, get no edge.
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const bool left = x < kEdgeBand, right = x >= width - kEdgeBand;
  const bool top = y < kEdgeBand, bottom = y >= height - kEdgeBand;
  if (!left && !right && !top && !bottom) return std::nullopt;
  const bool near_left = x < kCornerReach, near_right = x >= width - kCornerReach;
  const bool near_top = y < kCornerReach, near_bottom = y >= height - kCornerReach;
  // Corners reach further than the band: in an 800x600 window, (10, 3) is on the top band and
  // within 16 px of the left side, so it resizes north-west rather than north.
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  return left ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST;
}

const char* edge_cursor(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
  }
  // Reached only for a value outside the enum's eight cases.
  return "default";
}

}  // namespace shell::gtk
