#include "app/setup.hpp"

#include <cstdio>
#include <memory>
#include <variant>

#include "app/app_state.hpp"
#include "database/settings.hpp"
#include "database/wal.hpp"
#include "app/store_status.hpp"

namespace app {

namespace {

// "failed to spawn thread", then ": " and the underlying error where there is one.
std::string spawn_failure(const std::string& error) {
  if (error.rfind(MSG_SPAWN_THREAD, 0) == 0) return error;
  return std::string(MSG_SPAWN_THREAD) + ": " + error;
}

void set_up_window(shell::App& app, const char* label, const SetupSteps& steps, bool hide_buttons,
                   bool popup) {
  auto window = app.get_window(label);
  if (!window) return;
  if (popup) (void)window->set_ignore_cursor_events(true);
  if (steps.configure_panel) steps.configure_panel(*window, hide_buttons);
  if (popup && steps.configure_popup_spaces) steps.configure_popup_spaces(*window);
}

}  // namespace

util::Result<void> setup_app(shell::App& app, const SetupSteps& steps) {
  // Open the database and wrap the connection in its mutex.
  auto opened = steps.open_database(app);
  if (auto* failure = std::get_if<database::StartupFailure>(&opened)) return util::err(failure->text());
  database::DbState state(std::move(std::get<database::Connection>(opened)));
  if (auto notice = state.lock().connection().notice()) {
    std::fprintf(stderr, "[quorvel] %s\n", notice->c_str());
    app.show_notice(STORE_REPLACED_TITLE, *notice);
  }

  // Capture always starts running: a pause does not outlive the program. A store that turns
  // out not to take writes (full disk, read-only file) is shown read-only instead.
  if (!state.status().read_only()) {
    auto lock = state.lock();
    auto written = database::set_setting(lock, "clipboard_paused", "false");
    if (!written) {
      const int code = database::last_error_code(lock);
      if (!database::is_write_fault(code)) return util::err(database::set_setting_error(written.error()));
      lock.mark_read_only(database::ReadOnly{database::fault_reason(code), true});
    }
  }
  capture_state(app).CLIPBOARD_PAUSED.store(false);
  publish_store_status(app, state);
  app.at_exit([state] {
    auto lock = state.lock();
    database::close_log(lock);
  });
  keep_regaining_write_access(app, state);

  // Take in what is on the clipboard now, share the store, start the watcher.
  if (steps.absorb_clipboard) steps.absorb_clipboard(app);
  app.state().put(std::make_shared<database::DbState>(state));
  if (steps.start_watcher) {
    auto started = steps.start_watcher(app, state);
    if (!started) return util::err(spawn_failure(started.error()));
  }

  // Prepare the popup, settings and control windows; one that does not exist is skipped.
  set_up_window(app, "popup", steps, false, true);
  set_up_window(app, "settings", steps, false, false);
  set_up_window(app, "control", steps, true, false);

  // Global shortcuts, the notch, then the background update checks.
  if (steps.register_shortcuts) steps.register_shortcuts(app);
  if (steps.notch_init) {
    auto started = steps.notch_init(app);
    if (!started) return util::err(spawn_failure(started.error()));
  }
  if (steps.start_update_checks) {
    auto checks = steps.start_update_checks;
    app.spawn_task([&app, checks] { checks(app); });
  }

  // The tray icon and its handler.
  shell::TrayOptions tray;
  tray.tooltip = TRAY_TOOLTIP;
  tray.app_id = app.config().identifier;
  tray.icon_png = app.config().default_icon_png;
  auto handler = steps.tray_handler;
  auto built = app.create_tray(tray, [&app, handler](const shell::TrayEvent& event) {
    if (handler) handler(app, event);
  });
  if (!built) return util::err(std::string(MSG_SETUP_APP) + built.error());
  return {};
}

}  // namespace app
