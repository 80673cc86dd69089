#pragma once
// Which display holds a point, and which one a window is on.
#include <optional>
#include <vector>

#include "app/windows/placement.hpp"

namespace app {

// Index of the first rectangle holding the point (left and top edges in, right and bottom
// out), else of the nearest one; with `inside_only`, none unless one holds it.
std::optional<std::size_t> nearest_rect(const std::vector<DesktopRect>& rects, platform::DesktopPoint point,
                                        bool inside_only = false);

DesktopRect physical_frame(const platform::Monitor& monitor);

// The display whose frame (physical) holds the point.
std::optional<platform::Monitor> monitor_containing(shell::App& app, platform::DesktopPoint physical);
// The display that holds the window's centre, else the nearest; none when unknown.
std::optional<platform::Monitor> current_monitor(shell::App& app, shell::Window& window);

}  // namespace app
