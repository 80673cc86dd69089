/*
 * Builds the default wiring for run. default_setup_steps fills in the database opener, clipboard
 * absorb, watcher, macOS panel setup, tray handler and update checks; default_run_options adds the
 * context builder and window event handler. Steps left unset here, register_shortcuts and
 * notch_init, are skipped by setup_app.
 */
#include "app/capture_sinks.hpp"
#include "app/windows/control.hpp"
#include "app/windows/window_events.hpp"
#include "app/run.hpp"
#include "clipboard/watcher.hpp"
#include "config/app_context.hpp"
#include "database/open.hpp"
#include "platform/platform.hpp"
#include "updates/updates.hpp"

namespace app {

SetupSteps default_setup_steps() {
  SetupSteps steps;
  steps.open_database = [](shell::App& app) {
    return database::open_app_database(app.config().identifier, app.clock());
  };
  steps.absorb_clipboard = [](shell::App& app) {
    // With no pasteboard, nothing is absorbed.
    if (auto* pasteboard = app.platform().pasteboard) clipboard::absorb_current_clipboard(*pasteboard, app.clock());
  };
  // The watcher starts with default capture hooks.
  steps.start_watcher = watcher_starter(CaptureHooks{});
  steps.configure_panel = [](shell::Window& window, bool hide) { configure_macos_panel(window, hide); };
  steps.configure_popup_spaces = [](shell::Window& window) { configure_macos_popup_spaces(window); };
  steps.tray_handler = [](shell::App& app, const shell::TrayEvent& event) { handle_tray_event(app, event); };
  // setup_app runs this on a spawned task, off the main loop.
  steps.start_update_checks = [](shell::App& app) { updates::start_background_checks(app); };
  return steps;
}

RunOptions default_run_options() {
  RunOptions options;
  options.build_context = [] { return config::build_app_context(); };
  options.steps = default_setup_steps();
  options.window_event = [](shell::App& app, shell::Window& window, shell::WindowEvent& event) {
    handle_window_event(app, window, event);
  };
  return options;
}

}  // namespace app
