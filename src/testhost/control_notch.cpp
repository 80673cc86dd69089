// Control-channel ops for screens and the notch island: monitors with a camera housing
// (set_monitors is a display change), the island's state, the pointer in island
// coordinates, and the application in front that focus hand-back returns to.
#include <cmath>
#include <optional>
#include <set>

#include "notch/focus.hpp"
#include "notch/hover.hpp"
#include "notch/island.hpp"
#include "testhost/control_ops.hpp"

namespace testhost {

namespace {

// The casts truncate fractions toward zero, so an x of 10.9 becomes 10.
platform::PixelRect rect_from(const Json& j) {
  return {static_cast<std::int32_t>(number_field(j, "x")), static_cast<std::int32_t>(number_field(j, "y")),
          static_cast<std::uint32_t>(number_field(j, "width")), static_cast<std::uint32_t>(number_field(j, "height"))};
}

// An absent or null "notch" means a screen without a camera housing; otherwise all three housing
// numbers are required.
std::optional<platform::CameraHousing> housing_from(const Json& monitor) {
  auto it = monitor.find("notch");
  if (it == monitor.end() || it->is_null()) return std::nullopt;
  if (!it->is_object()) throw BadRequest("\"notch\" must be an object or null");
  return platform::CameraHousing{number_field(*it, "top_inset"), number_field(*it, "left_width"),
                                 number_field(*it, "right_width")};
}

// Bounds are half-open: a monitor at x 0 with width 1920 holds x 1919 but not 1920. The sums are
// widened to 64 bits so large sizes do not wrap.
bool holds(const platform::Monitor& m, shell::PhysicalPosition p) {
  return p.x >= m.position.x && p.y >= m.position.y && p.x < m.position.x + std::int64_t(m.size.width) &&
         p.y < m.position.y + std::int64_t(m.size.height);
}

// A window keeps its logical frame and takes the scale of the display its top-left lies on
// (the first display when it lies on none).
void rescale_windows(shell::sim::SimApp& app, const std::vector<platform::Monitor>& monitors) {
  // With no monitors every window keeps its state.
  if (monitors.empty()) return;
  for (const auto& label : app.window_labels()) {
    auto window = app.window(label);
    auto s = window->state();
    const platform::Monitor* on = &monitors.front();
    for (const auto& m : monitors)
      if (holds(m, s.position)) {
        on = &m;
        break;
      }
    // A scale of zero or below counts as 1.0.
    const double scale = on->scale_factor > 0 ? on->scale_factor : 1.0;
    // An unchanged scale leaves the window untouched, with no ratio applied.
    if (scale == s.scale) continue;
    // Size and position are both multiplied by the ratio: from scale 1 to 2, an 800 x 600 window
    // at (100, 50) becomes 1600 x 1200 at (200, 100).
    const double k = scale / s.scale;
    s.size = {static_cast<std::uint32_t>(std::lround(s.size.width * k)),
              static_cast<std::uint32_t>(std::lround(s.size.height * k))};
    s.position = {static_cast<std::int32_t>(std::lround(s.position.x * k)),
                  static_cast<std::int32_t>(std::lround(s.position.y * k))};
    s.scale = scale;
    window->set_state(s);
  }
}

Json set_monitors(OpContext& ctx, const Json& request) {
  std::vector<platform::Monitor> monitors;
  const Json& list = field(request, "monitors");
  if (!list.is_array()) throw BadRequest("\"monitors\" must be an array");
  for (const auto& m : list) {
    auto frame = rect_from(m);
    // Without "work_area" the whole frame is the work area; scale defaults to 1.0 and name is
    // optional.
    auto work = m.contains("work_area") ? rect_from(m["work_area"]) : frame;
    auto monitor = platform::sim::make_monitor(frame, work, m.value("scale", 1.0), m.value("name", ""));
    monitor.housing = housing_from(m);
    monitors.push_back(std::move(monitor));
  }
  ctx.platform.displays.set_monitors(monitors);
  // The first listed monitor becomes the primary; an empty list clears the primary.
  ctx.platform.displays.set_primary(monitors.empty() ? std::nullopt : std::optional(monitors.front()));
  // The display change: the island is detected again at once (the tracker's sync would
  // within two seconds), and every window takes its display's scale.
  notch::mac::sync(ctx.app);
  rescale_windows(ctx.app, monitors);
  // The answer holds the notch metrics as they stand after the sync.
  return ok({{"notch", notch::get_notch_metrics()}});
}

Json notch_state(OpContext& ctx, const Json&) {
  Json out{{"supported", notch::SUPPORTED.load()},
           {"enabled", notch::ENABLED.load()},
           {"hovering", notch::mac::HOVERING.load()},
           {"metrics", notch::get_notch_metrics()},
           {"geometry", nullptr},
           {"window", nullptr}};
  // "geometry" stays null when no island geometry exists, and "window" stays null when the island
  // window is missing or closed.
  if (auto g = notch::mac::current_geometry())
    out["geometry"] = {{"window_x", g->window_x}, {"top_y", g->top_y},          {"center_x", g->center_x},
                       {"notch_width", g->notch_width}, {"notch_height", g->notch_height},
                       {"window_width", g->window_width}, {"window_height", g->window_height}};
  if (auto w = ctx.app.window(notch::NOTCH_LABEL); w && !w->closed()) {
    auto s = w->state();
    out["window"] = {{"visible", s.visible}, {"ignore_cursor", s.ignore_cursor}, {"scale", s.scale},
                     {"x", s.position.x},    {"y", s.position.y},               {"width", s.size.width},
                     {"height", s.size.height}};
  }
  return ok(out);
}

Json notch_pointer(OpContext& ctx, const Json& request) {
  auto g = notch::mac::current_geometry();
  if (!g) throw BadRequest("no notch island is shown");
  const double x = number_field(request, "x");
  const double y = number_field(request, "y");
  // x and y are offsets from the island window's left edge and top; with window_x 700, an x of 12
  // puts the pointer at desktop x 712.
  ctx.platform.pointer.set_location({g->window_x + x, g->top_y + y});
  return ok({{"desktop", {{"x", g->window_x + x}, {"y", g->top_y + y}}}});
}

Json frontmost(OpContext& ctx, const Json& request) {
  auto& front = ctx.platform.frontmost;
  // Only the keys present change anything. "app": null clears the front application, and an object
  // sets it and makes its id the only running process. "active" is handled separately.
  if (auto it = request.find("app"); it != request.end()) {
    if (it->is_null()) {
      front.set_frontmost(std::nullopt);
    } else {
      const auto id = static_cast<std::int32_t>(number_field(*it, "id"));
      // The id is truncated before the check, so 0.5 becomes 0 and is refused.
      if (id <= 0) throw BadRequest("\"id\" must be positive");
      front.set_frontmost(platform::FrontApp{id, it->value("own", false)});
      front.set_running({id});
    }
  }
  if (request.contains("active")) front.set_program_active(bool_field(request, "active"));
  // Every call answers with the frontmost log, even a call that changes nothing.
  return ok({{"log", front.log()}});
}

}  // namespace

void add_notch_ops(OpTable& table) {
  // Each op is registered under its request name, replacing any op of that name already in the
  // table.
  table["set_monitors"] = set_monitors;
  table["notch"] = notch_state;
  table["notch_pointer"] = notch_pointer;
  table["frontmost"] = frontmost;
}

}  // namespace testhost
