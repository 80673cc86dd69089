/*
 * Runs the notch pointer tracker on a detached thread. Each tracker_step samples the pointer
 * against the current geometry and returns how long to sleep. Outside a hover, two consecutive
 * samples in the trigger zone start one: the first arms it and the second begins it. During a
 * hover, positions relative to the window go to the notch page whenever they change, and
 * MISSES_TO_LEAVE consecutive samples outside the hover region end it. Beginning and ending a
 * hover switch whether the window takes pointer events, tell the windows, and record or restore
 * the front application.
 */
#include "notch/hover.hpp"

#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "app/events.hpp"
#include "notch/focus.hpp"
#include "notch/island.hpp"
#include "platform/input.hpp"
#include "platform/platform.hpp"
#include "util/thread_name.hpp"

namespace notch::mac {

namespace {

std::optional<platform::DesktopPoint> read_pointer(shell::App& app) {
  auto* pointer = app.platform().pointer;
  if (!pointer) return std::nullopt;
  auto at = pointer->location();
  if (!at) return std::nullopt;
  return *at;
}

}  // namespace

void begin_hover(shell::App& app) {
  auto window = app.get_window(NOTCH_LABEL);
  // Without the notch window there is nothing to hover, and HOVERING stays false.
  if (!window) return;
  HOVERING.exchange(true);
  KEEP_FOCUS.exchange(false);
  // The front application is read on the main thread, and the hover starts without waiting for
  // that read.
  app.run_on_main_thread([&app] { remember_frontmost_app(app); });
  (void)window->set_ignore_cursor_events(false);
  (void)app.emit(app::events::NOTCH_HOVER, true);
}

void end_hover(shell::App& app) {
  HOVERING.exchange(false);
  if (auto window = app.get_window(NOTCH_LABEL)) {
    (void)window->set_ignore_cursor_events(true);
    (void)app.emit(app::events::NOTCH_HOVER, false);
  }
  post_restore_focus(app);
}

std::chrono::milliseconds tracker_step(shell::App& app, TrackerState& s) {
  const auto now = app.clock().steady_now();
  // post_sync is called every REFRESH_INTERVAL, whether or not a housing is found.
  if (now - s.refreshed >= REFRESH_INTERVAL) {
    s.refreshed = now;
    post_sync(app);
  }

  auto geometry = current_geometry();
  if (!geometry) {
    // Disarming means that a housing which comes back needs two fresh samples in the trigger zone
    // before a hover begins.
    s.armed = false;
    return NO_GEOMETRY_WAIT;
  }
  auto pointer = read_pointer(app);
  if (!pointer) return NO_POINTER_WAIT;
  const auto& g = *geometry;
  const double x = pointer->x;
  const double y = pointer->y;

  if (!HOVERING.load()) {
    if (in_trigger_zone(g, x, y)) {
      if (s.armed) {
        begin_hover(app);
        s.armed = false;
        s.misses = 0;
        // NaN never compares equal, so the first sample inside the hover is always sent to the
        // page.
        s.last_x = s.last_y = std::numeric_limits<double>::quiet_NaN();
      } else {
        s.armed = true;
      }
    } else {
      s.armed = false;
    }
    return IDLE_SAMPLE;
  }

  if (in_hover_region(g, x, y)) {
    s.misses = 0;
    const double rx = x - g.window_x;
    const double ry = y - g.top_y;
    if (rx != s.last_x || ry != s.last_y) {
      (void)app.emit_to(NOTCH_LABEL, app::events::NOTCH_POINTER, nlohmann::ordered_json::array({rx, ry}));
      s.last_x = rx;
      s.last_y = ry;
    }
  } else if (++s.misses >= MISSES_TO_LEAVE) {
    // Every sample inside the region resets misses, so only consecutive misses end the hover.
    end_hover(app);
    s.misses = 0;
  }
  return HOVER_SAMPLE;
}

void tracker_loop(shell::App& app) {
  TrackerState state;
  state.refreshed = app.clock().steady_now();
  for (;;) {
    std::chrono::milliseconds wait = HOVER_SAMPLE;
    try {
      wait = tracker_step(app, state);
    } catch (const std::exception&) {
      // A failed pass is followed by the usual wait.
    }
    app.clock().sleep_for(wait);
  }
}

util::Result<void> spawn_tracker(shell::App& app) {
  try {
    // The thread is detached and its loop never returns; app is captured by reference and must
    // outlive the thread.
    std::thread([&app] {
      util::name_this_thread("qv-notch");
      tracker_loop(app);
    }).detach();
  } catch (const std::exception& e) {
    // Only a failure to create the thread is reported; once the thread is running, errors stay
    // inside tracker_loop.
    return util::err(std::string("failed to spawn thread: ") + e.what());
  }
  return {};
}

}  // namespace notch::mac
