/*
 * Computes the popup's frame in logical desktop points and applies it to the window.
 * desktop_cursor finds the pointer. popup_screen picks the display nearest it and converts that
 * work area to logical points. compute_popup_frame sizes the popup to the area and places its
 * corner beside the pointer, flipping sides near the edges. place_popup sets size and position in
 * an order chosen by scale and current size. prepare_popup_at_cursor stores the cursor anchor,
 * which expand_popup_panel later uses, falling back to the current pointer.
 */
#include "app/windows/placement.hpp"

#include <cmath>

#include "app/windows/geometry.hpp"
#include "app/windows/monitor_lookup.hpp"
#include "app/windows/window_state.hpp"
#include "platform/platform.hpp"

namespace app {

namespace {

constexpr double kMinWidth = 200, kMaxWidth = 360;
constexpr double kMinHeight = 240, kMaxHeight = 480;
constexpr double kOffsetX = 24, kOffsetY = 20;
constexpr double kScaleTolerance = 0.01;
constexpr double kSizeTolerance = 0.5;
constexpr platform::DesktopPoint kFallbackPointer{400, 300};
constexpr double kSquare = 128;

}  // namespace

// Negative and tiny scales become 0.1 as well as NaN.
double safe_scale(double scale) { return (std::isnan(scale) || scale < MIN_SCALE_FACTOR) ? MIN_SCALE_FACTOR : scale; }

DesktopRect logical_frame(const platform::Monitor& m) {
  double s = safe_scale(m.scale_factor);
  // Example: a display at physical x 3840 with scale 2 starts at logical x 1920.
  return {m.position.x / s, m.position.y / s, m.size.width / s, m.size.height / s};
}

std::optional<std::size_t> nearest_monitor(const std::vector<platform::Monitor>& monitors,
                                           platform::DesktopPoint point) {
  std::vector<DesktopRect> frames;
  // Frames here are logical, unlike the physical frames of the control popover's lookups.
  for (const auto& m : monitors) frames.push_back(logical_frame(m));
  return nearest_rect(frames, point);
}

PopupFrame compute_popup_frame(const std::optional<PopupScreen>& screen, platform::DesktopPoint p) {
  if (!screen) {
    // With no known screen, the maximum size is used, with the corner 24 left of and 20 below the
    // pointer.
    return {std::round(p.x - kOffsetX), std::round(p.y + kOffsetY), kMaxWidth, kMaxHeight};
  }
  const DesktopRect& a = screen->work_area;
  double left = a.x, top = a.y, right = a.x + a.width, bottom = a.y + a.height;
  // Example: a 1000 x 300 work area gives width min(max(984, 200), 360) = 360 and height
  // min(max(284, 240), 480) = 284.
  double w = std::min(std::max(a.width - 2 * SCREEN_MARGIN, kMinWidth), kMaxWidth);
  double h = std::min(std::max(a.height - 2 * SCREEN_MARGIN, kMinHeight), kMaxHeight);

  double x = p.x - kOffsetX;
  // The popup flips to the pointer's left when it would pass the right margin. Example: right
  // 1920, p.x 1900 and w 360 give x 1924 - 360 = 1564.
  if (p.x - kOffsetX + w > right - SCREEN_MARGIN) x = p.x + kOffsetX - w;
  double y = p.y + kOffsetY;
  // The popup flips above the pointer only when it fits there; otherwise the clamp below moves it
  // up.
  if (p.y + kOffsetY + h > bottom - SCREEN_MARGIN && p.y - kOffsetY - h >= top + SCREEN_MARGIN) {
    y = p.y - kOffsetY - h;
  }
  // When the area is smaller than the popup plus margins, the clamp keeps the top-left margin.
  x = geometry::clamp_low_wins(x, left + SCREEN_MARGIN, right - w - SCREEN_MARGIN);
  y = geometry::clamp_low_wins(y, top + SCREEN_MARGIN, bottom - h - SCREEN_MARGIN);
  return {std::round(x), std::round(y), std::round(w), std::round(h)};
}

platform::DesktopPoint desktop_cursor(shell::App& app, shell::Window& window) {
  auto& pf = app.platform();
  if (pf.pointer) {
    // The native location is used as given; only the physical fallback is divided by a scale.
    if (auto native = pf.pointer->location(); native.ok()) return *native;
  }
  auto scale = window.scale_factor();
  double s = scale.ok() ? safe_scale(*scale) : 1.0;
  if (pf.pointer) {
    if (auto phys = pf.pointer->physical_position(); phys.ok()) return {phys->x / s, phys->y / s};
  }
  return kFallbackPointer;
}

platform::DesktopPoint store_cursor_at(shell::App& app, shell::Window& window) {
  auto p = desktop_cursor(app, window);
  auto& st = window_state(app);
  // The anchor is written under the same mutex that cursor_anchor reads it with.
  std::lock_guard lock(st.anchor_mutex);
  st.cursor_anchor = p;
  return p;
}

std::optional<platform::DesktopPoint> cursor_anchor(shell::App& app) {
  auto& st = window_state(app);
  std::lock_guard lock(st.anchor_mutex);
  return st.cursor_anchor;
}

std::optional<PopupScreen> popup_screen(shell::App& app, platform::DesktopPoint point) {
  auto* displays = app.platform().displays;
  if (!displays) return std::nullopt;
  std::vector<platform::Monitor> list;
  if (auto all = displays->monitors(); all.ok()) list = std::move(*all);
  std::optional<platform::Monitor> chosen;
  // The display nearest the point is chosen, else the primary; with neither there is no screen.
  if (auto i = nearest_monitor(list, point)) {
    chosen = list[*i];
  } else if (auto primary = displays->primary(); primary.ok()) {
    chosen = *primary;
  }
  if (!chosen) return std::nullopt;
  double s = safe_scale(chosen->scale_factor);
  const auto& wa = chosen->work_area;
  // The reported scale is kept unsanitised for place_popup's comparison.
  return PopupScreen{{wa.x / s, wa.y / s, wa.width / s, wa.height / s}, chosen->scale_factor};
}

util::Result<void> place_popup(shell::App& app, shell::Window& window, platform::DesktopPoint pointer) {
  auto screen = popup_screen(app, pointer);
  PopupFrame f = compute_popup_frame(screen, pointer);
  shell::LogicalPosition pos{f.x, f.y};
  shell::LogicalSize size{f.width, f.height};

  auto window_scale = window.scale_factor();
  // When the display's scale differs from the window's by more than 0.01, the window is moved
  // first, then resized, then moved again.
  if (window_scale.ok() && screen && std::abs(screen->scale_factor - *window_scale) > kScaleTolerance) {
    if (auto r = window.set_position(pos); !r) return r;
    if (auto r = window.set_size(size); !r) return r;
    return window.set_position(pos);
  }
  auto outer = window.outer_size();
  auto scale = window.scale_factor();
  // If the size is already within half a point, only the position is set.
  if (outer.ok() && scale.ok() && std::abs(outer->width / *scale - f.width) <= kSizeTolerance &&
      std::abs(outer->height / *scale - f.height) <= kSizeTolerance) {
    return window.set_position(pos);
  }
  if (auto r = window.set_size(size); !r) return r;
  return window.set_position(pos);
}

util::Result<void> expand_popup_panel(shell::App& app, shell::Window& window) {
  auto anchor = cursor_anchor(app);
  return place_popup(app, window, anchor ? *anchor : desktop_cursor(app, window));
}

util::Result<void> prepare_popup_at_cursor(shell::App& app, shell::Window& window) {
  auto p = store_cursor_at(app, window);
  // Example: a pointer at (500, 400) gives a 128-point square at (436, 336), centred on it.
  if (auto r = window.set_size({kSquare, kSquare}); !r) return r;
  return window.set_position(shell::LogicalPosition{std::round(p.x - kSquare / 2), std::round(p.y - kSquare / 2)});
}

}  // namespace app
