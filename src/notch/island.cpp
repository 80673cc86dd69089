/*
 * Keeps the `notch` window in line with what the monitors report and with the notch_island
 * setting. sync detects the geometry and records SUPPORTED. Under the GEOMETRY lock it decides
 * whether anything changed, and it creates the window only when the island turns live and none
 * exists yet. The window calls and events come after the lock is released. init reads the setting,
 * runs sync once and starts the tracker. set_notch_island and post_sync send later changes back to
 * the main thread, and the getters read GEOMETRY under its lock or the two atomics.
 */
#include "notch/island.hpp"

#include <cstdio>
#include <string>

#include "app/events.hpp"
#include "config/app_context.hpp"
#include "database/settings.hpp"
#include "platform/displays.hpp"
#include "platform/platform.hpp"
#include "notch/hover.hpp"

namespace notch {

namespace mac {

std::optional<Geometry> current_geometry() {
  std::lock_guard lock(GEOMETRY.mutex);
  return GEOMETRY.value;
}

util::Result<std::shared_ptr<shell::Window>> create_window(shell::App& app, const Geometry& g) {
  auto built = app.create_window(config::notch_window_config(g.window_height));
  if (!built) return built;
  auto& window = **built;
  // Above the panels, on every workspace, out of the window cycle; clicks pass through.
  shell::PanelStyle style;
  style.shadow = false;
  style.keep_above = true;
  style.all_workspaces = true;
  style.skip_taskbar = true;
  style.skip_pager = true;
  (void)window.apply_panel_style(style);
  (void)window.set_ignore_cursor_events(true);
  return built;
}

void sync(shell::App& app) {
  std::optional<Geometry> found;
  if (auto* displays = app.platform().displays) {
    auto monitors = displays->monitors();
    if (monitors) found = detect(*monitors);
  }
  // SUPPORTED follows detection alone, without ENABLED, so get_notch_island can report a housing
  // while the island is switched off.
  SUPPORTED.exchange(found.has_value());
  const bool live = found.has_value() && ENABLED.load();

  std::shared_ptr<shell::Window> window;
  {
    std::lock_guard lock(GEOMETRY.mutex);
    auto& stored = GEOMETRY.value;
    // Nothing to do when the live geometry equals the stored one, or when the island was off and
    // stays off.
    if (stored && live && *stored == *found) return;
    if (!stored && !live) return;
    window = app.get_window(NOTCH_LABEL);
    if (!window) {
      // Going off with no window only clears the stored geometry; no window is built just to hide
      // it.
      if (!live) {
        stored.reset();
        return;
      }
      auto created = create_window(app, *found);
      // On failure GEOMETRY is left as it was, so a later sync that finds the island live tries to
      // create the window again.
      if (!created) {
        std::fprintf(stderr, "%s%s\n", MSG_WINDOW_FAILED, created.error().c_str());
        return;
      }
      window = *created;
    }
    if (live)
      stored = found;
    else
      stored.reset();
  }

  // Framing, showing and hiding run after the lock is released, so threads reading GEOMETRY do not
  // wait on window calls.
  if (live) {
    const Geometry& g = *found;
    (void)window->set_size({NOTCH_WINDOW_WIDTH, g.window_height});
    (void)window->set_position(shell::LogicalPosition{g.window_x, g.top_y});
    (void)window->show();
    (void)app.emit(app::events::NOTCH_METRICS, metrics_json(g));
  } else {
    // Going off also ends any hover the tracker thread started, puts click-through back and tells
    // the page that hover is over.
    HOVERING.exchange(false);
    (void)window->set_ignore_cursor_events(true);
    (void)window->hide();
    (void)app.emit(app::events::NOTCH_HOVER, false);
  }
}

void post_sync(shell::App& app) {
  // The lambda holds `app` by reference, so the App must outlive the posted task.
  app.run_on_main_thread([&app] { sync(app); });
}

}  // namespace mac

util::Result<void> init(shell::App& app, const TrackerSpawner& spawn) {
  std::optional<std::string> value;
  if (auto db = app.state().get<database::DbState>()) {
    auto lock = db->lock();
    value = database::get_setting(lock, NOTCH_ISLAND_KEY);
  }
  // Only the stored text "false" switches the island off; a missing setting (nullopt) or any other
  // value leaves it on.
  ENABLED.exchange(value != "false");
  mac::sync(app);
  // Where no display can have a housing there is never an island to track or place again.
  auto* displays = app.platform().displays;
  // Without a displays service, or where housings can never be reported, init succeeds and no
  // tracker thread is started.
  if (!displays || !displays->may_report_housings()) return {};
  return spawn(app);
}

bool is_live() {
  std::lock_guard lock(mac::GEOMETRY.mutex);
  return mac::GEOMETRY.value.has_value();
}

nlohmann::ordered_json get_notch_metrics() {
  auto g = mac::current_geometry();
  return g ? metrics_json(*g) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json get_notch_island() { return nlohmann::ordered_json::array({SUPPORTED.load(), ENABLED.load()}); }

util::Result<void> set_notch_island(shell::App& app, database::DbState& db, bool enable) {
  {
    auto lock = db.lock();
    auto written = database::set_setting(lock, NOTCH_ISLAND_KEY, enable ? "true" : "false");
    // The setting is written first; when the write fails, ENABLED keeps its value and no sync is
    // posted.
    if (!written) return util::err(database::set_setting_error(written.error()));
  }
  ENABLED.exchange(enable);
  // Posted rather than run directly, because sync must run on the main thread.
  mac::post_sync(app);
  return {};
}

}  // namespace notch
