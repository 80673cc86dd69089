#pragma once
// Popup placement in logical desktop points: the display under the pointer, a size that fits
// it, a corner next to the pointer that keeps off the work area's edges.
#include <optional>
#include <string>
#include <vector>

#include "platform/displays.hpp"
#include "platform/input.hpp"
#include "shell/shell.hpp"

namespace app {

inline constexpr double MIN_SCALE_FACTOR = 0.1;
inline constexpr double SCREEN_MARGIN = 8;

struct DesktopRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

struct PopupScreen {
  DesktopRect work_area;  // logical points
  double scale_factor = 1;  // as the display reports it
};

struct PopupFrame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// A scale factor fit for dividing: at least 0.1, and 0.1 for NaN.
double safe_scale(double scale);
// The display frame in logical points.
DesktopRect logical_frame(const platform::Monitor& monitor);
// Index of the first display whose frame holds the point, else of the nearest; none when
// the list is empty.
std::optional<std::size_t> nearest_monitor(const std::vector<platform::Monitor>& monitors,
                                           platform::DesktopPoint point);
// Size and top-left corner for the pointer point on that screen (or none known), rounded.
PopupFrame compute_popup_frame(const std::optional<PopupScreen>& screen, platform::DesktopPoint pointer);

// The pointer in logical desktop points, with the window's scale for the fallback.
platform::DesktopPoint desktop_cursor(shell::App& app, shell::Window& window);
// desktop_cursor, also kept as the cursor anchor.
platform::DesktopPoint store_cursor_at(shell::App& app, shell::Window& window);
std::optional<platform::DesktopPoint> cursor_anchor(shell::App& app);
std::optional<PopupScreen> popup_screen(shell::App& app, platform::DesktopPoint point);
// Sizes and moves the window; stops at the first failed window operation with its text.
util::Result<void> place_popup(shell::App& app, shell::Window& window, platform::DesktopPoint pointer);

// Command bodies.
util::Result<void> expand_popup_panel(shell::App& app, shell::Window& window);
util::Result<void> prepare_popup_at_cursor(shell::App& app, shell::Window& window);

}  // namespace app
