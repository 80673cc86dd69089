/*
 * Places and shows the control popover beside the tray icon, refits its height when the page asks,
 * and opens the settings window. A tray click reaches open_control_popover, which toggles the
 * window and sizes it from the stored height. compute_control_placement then picks above or below
 * the icon, and clamp_control_position keeps the popover on a display. The chosen side is kept in
 * control_opens_below, so fit_control_height grows a popover that opened above upward. Stored
 * heights are logical; positions are physical pixels.
 */
#include "app/windows/control.hpp"

#include <cmath>
#include <cstdio>

#include "app/windows/geometry.hpp"
#include "app/windows/monitor_lookup.hpp"
#include "app/windows/window_events.hpp"
#include "app/windows/window_state.hpp"
#include "platform/platform.hpp"

// Window operations here are best-effort: a failed one is ignored and the next step runs.
namespace app {

namespace {

// Range of the stored popover height in logical points.
constexpr double kMinHeight = 200, kMaxHeight = 720;
// An icon whose top is above 160 points times the scale gets the popover below it; otherwise
// above.
constexpr double kBelowThreshold = 160;  // x scale
constexpr double kGap = 8;               // x scale
constexpr double kFallbackIcon = 16;     // x scale
constexpr double kMargin = 8;            // physical, unscaled
constexpr shell::LogicalSize kSettingsSize{390, 640};

double scale_or_one(shell::Window& w) {
  auto s = w.scale_factor();
  return s.ok() ? *s : 1.0;
}

}  // namespace

ControlPlacement compute_control_placement(const ControlPlacementInput& in) {
  const double s = in.scale;
  // f turns a logical icon rect into physical pixels; a physical one is used as given.
  const double f = in.icon.logical ? s : 1.0;
  double x = in.icon.x * f, y = in.icon.y * f;
  // Icon width and height are at least 1 pixel.
  double iw = std::max(in.icon.width * f, 1.0), ih = std::max(in.icon.height * f, 1.0);
  // An all-zero position with zero width means the tray gave no rect, so a 16-point square at the
  // click is used instead.
  if (x == 0 && y == 0 && in.icon.width == 0) {
    x = in.click.x;
    y = in.click.y;
    iw = ih = kFallbackIcon * s;
  }
  ControlPlacement out;
  // Example: click (500, 10) at scale 2 gives a 32 px square, cx 516 and probe_y 26. Since 10 is
  // under 320, the popover goes below at top 10 + 32 + 16 = 58, with left 516 minus half the
  // width.
  out.cx = x + iw / 2;
  out.probe_y = y + ih / 2;
  out.below = y < kBelowThreshold * s;
  out.top = out.below ? y + ih + kGap * s : y - in.popover_height - kGap * s;
  out.left = out.cx - in.popover_width / 2;
  return out;
}

platform::PixelPoint clamp_control_position(double left, double top, double pw, double ph,
                                            const std::optional<platform::PixelRect>& frame) {
  if (frame) {
    const double X = frame->x, Y = frame->y, W = frame->width, H = frame->height;
    // clamp_low_wins puts the left edge at X + 8 when the popover is wider than the frame minus
    // both margins.
    left = geometry::clamp_low_wins(left, X + kMargin, X + W - pw - kMargin);
    top = geometry::clamp_low_wins(top, Y + kMargin, Y + H - ph - kMargin);
  }
  return {geometry::round_to_i32(left), geometry::round_to_i32(top)};
}

std::optional<std::uint64_t> control_height_for(double requested) {
  // NaN and infinities are rejected. Example: 150 becomes 200, 800 becomes 720, and 300.2 becomes
  // 301.
  if (!std::isfinite(requested)) return std::nullopt;
  return static_cast<std::uint64_t>(std::ceil(std::min(std::max(requested, kMinHeight), kMaxHeight)));
}

std::uint64_t control_height(shell::App& app) { return window_state(app).control_height.load(); }

void handle_tray_event(shell::App& app, const shell::TrayEvent& event) {
  using Kind = shell::TrayEvent::Kind;
  if (event.kind == Kind::Click) {
    // Only the release of a left or right click opens the popover; presses and middle clicks are
    // ignored.
    if (event.state != shell::TrayButtonState::Up || event.button == shell::TrayButton::Middle) return;
    // The tray rect is taken as physical pixels.
    IconRect icon{false, double(event.rect.position.x), double(event.rect.position.y),
                  double(event.rect.size.width), double(event.rect.size.height)};
    open_control_popover(app, icon, {event.pointer.x, event.pointer.y});
  } else if (event.kind == Kind::DoubleClick && event.button == shell::TrayButton::Left) {
    if (auto control = app.get_window(CONTROL_LABEL)) (void)control->hide();
    if (auto main = app.get_window(MAIN_LABEL)) {
      (void)main->show();
      (void)main->set_focus();
    }
  }
}

void open_control_popover(shell::App& app, const IconRect& icon, platform::PixelPoint click) {
  auto control = app.get_window(CONTROL_LABEL);
  if (!control) {
    std::fputs("[quorvel] control window missing\n", stderr);
    return;
  }
  // A second click while the popover is visible hides it; if visibility cannot be read, the
  // popover is treated as hidden.
  if (auto visible = control->is_visible(); visible.ok() && *visible) {
    (void)control->hide();
    return;
  }
  auto& st = window_state(app);
  const double height = double(st.control_height.load());
  (void)control->set_size({CONTROL_WIDTH, height});
  const double s = scale_or_one(*control);

  double pw, ph;
  if (auto outer = control->outer_size(); outer.ok()) {
    pw = outer->width;
    ph = outer->height;
  } else {
    // Without a measured outer size, the logical size times the scale is used.
    pw = geometry::truncate_to_u32(CONTROL_WIDTH * s);
    ph = geometry::truncate_to_u32(height * s);
  }

  ControlPlacement place = compute_control_placement({s, pw, ph, icon, click});
  // The chosen side is kept for fit_control_height.
  st.control_opens_below.exchange(place.below);

  // Display choice, in order: the one holding the icon centre, then the one the window is on, then
  // the primary. With none, the position is only rounded.
  auto monitor = monitor_containing(app, {place.cx, place.probe_y});
  if (!monitor) monitor = current_monitor(app, *control);
  if (!monitor && app.platform().displays) {
    if (auto primary = app.platform().displays->primary(); primary.ok()) monitor = *primary;
  }
  std::optional<platform::PixelRect> frame;
  if (monitor) frame = platform::PixelRect{monitor->position.x, monitor->position.y, monitor->size.width, monitor->size.height};

  auto pos = clamp_control_position(place.left, place.top, pw, ph, frame);
  (void)control->set_position(shell::PhysicalPosition{pos.x, pos.y});
  (void)control->set_always_on_top(true);
  configure_macos_panel(*control, true, true);  // keeps the always-on-top of the step before
  (void)control->show();
  (void)control->set_focus();
  (void)app.emit("control-open", nullptr);
}

void fit_control_height(shell::App& app, double requested) {
  auto h = control_height_for(requested);
  if (!h) return;
  auto& st = window_state(app);
  // The new height is stored even when the window is missing or hidden, so the next open uses it.
  const double previous = double(st.control_height.exchange(*h));
  const double height = double(*h);

  auto control = app.get_window(CONTROL_LABEL);
  if (!control) return;
  if (auto visible = control->is_visible(); !visible.ok() || !*visible) return;
  auto pos = control->outer_position();
  if (!pos.ok()) {
    (void)control->set_size({CONTROL_WIDTH, height});
    return;
  }
  const double s = scale_or_one(*control);
  auto outer = control->outer_size();
  // current is in logical points; when the outer size is unknown, the previous stored height is
  // used.
  const double current = outer.ok() ? outer->height / s : previous;
  // Changes under one point are ignored.
  if (std::abs(current - height) < 1) return;

  // Opened above, the top moves up by the growth so the bottom stays by the icon. Example: from
  // 360 to 400 at scale 2, dy is 80 px.
  const double dy = st.control_opens_below.load() ? 0 : (height - current) * s;
  double y = pos->y - dy;
  if (auto m = current_monitor(app, *control)) {
    // The moved popover's bottom is kept 8 px inside its display.
    y = geometry::clamp_low_wins(y, m->position.y + kMargin, m->position.y + double(m->size.height) - s * height - kMargin);
  }
  (void)control->set_size({CONTROL_WIDTH, height});
  (void)control->set_position(shell::PhysicalPosition{pos->x, geometry::round_to_i32(y)});
}

void open_settings_window(shell::App& app) {
  // The popover is hidden first so it does not stay over the settings window.
  if (auto control = app.get_window(CONTROL_LABEL)) (void)control->hide();
  auto settings = app.get_window(SETTINGS_LABEL);
  if (!settings) return;
  (void)settings->set_size(kSettingsSize);
  (void)settings->center();
  (void)settings->show();
  (void)settings->set_focus();
  (void)app.emit("settings-open", nullptr);
}

}  // namespace app
