#pragma once
// The resize edges of an undecorated window: the page fills the window, so a band along its
// border starts the window manager's resize and shows the matching pointer.

#include <gtk/gtk.h>

#include <optional>

namespace shell::gtk {

inline constexpr double kEdgeBand = 6;     // px along every side
inline constexpr double kCornerReach = 16;  // px along a side that count as its corner

/** The edge or corner under a point of a `width` x `height` window, if any. */
std::optional<GdkWindowEdge> edge_at(double x, double y, double width, double height);

/** The pointer shown over an edge. */
const char* edge_cursor(GdkWindowEdge edge);

}  // namespace shell::gtk
