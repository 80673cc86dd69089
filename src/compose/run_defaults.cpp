/*
 * Supplies the real collaborators for run: setup steps that open the database, absorb the
 * clipboard, start the watcher, configure the windows, register shortcuts, and start the notch and
 * the update checks, together with the context builder and the window-event handler. Each step is
 * a small lambda that forwards to its module, so any one of them can be replaced in RunOptions.
 */
#include "app/app_state.hpp"
#include "app/capture_sinks.hpp"
#include "app/shortcuts/paste_queue.hpp"
#include "app/shortcuts/shortcuts.hpp"
#include "app/windows/control.hpp"
#include "app/windows/window_events.hpp"
#include "compose/run.hpp"
#include "clipboard/watcher.hpp"
#include "config/app_context.hpp"
#include "database/open.hpp"
#include "notch/notch.hpp"
#include "platform/platform.hpp"
#include "updates/updates.hpp"

namespace app {

SetupSteps default_setup_steps() {
  SetupSteps steps;
  steps.open_database = [](shell::App& app) {
    return database::open_app_database(app.config().identifier, app.clock());
  };
  steps.absorb_clipboard = [](shell::App& app) {
    // Skipped when the platform offers no pasteboard; otherwise what is on the clipboard at start
    // is marked as seen, so the watcher does not store it.
    if (auto* pasteboard = app.platform().pasteboard)
      clipboard::absorb_current_clipboard(app::capture_state(app), *pasteboard, app.clock());
  };
  // The watcher's sinks reach the notch island and the paste queue only through these hooks, which
  // are handed to watcher_starter.
  CaptureHooks capture;
  capture.announce_copy = [](shell::App& app, database::DbLock& lock, const std::string& category,
                             const std::string& text) { notch::announce_copy(app, lock, category, text); };
  capture.announce_image = [](shell::App& app, const clipboard::ClipboardImage& image) {
    return notch::announce_image(app, image);
  };
  capture.image_saved = [](shell::App& app, database::DbLock& lock, const clipboard::ClipboardImage& image,
                           const std::optional<std::string>& thumb) { notch::image_saved(app, lock, image, thumb); };
  capture.queue_append = [](shell::App& app, const std::string& text) { handle_new_copy(app, text); };
  steps.start_watcher = watcher_starter(std::move(capture));
  steps.configure_panel = [](shell::Window& window, bool hide) { configure_macos_panel(window, hide); };
  steps.configure_popup_spaces = [](shell::Window& window) { configure_macos_popup_spaces(window); };
  // A failed shortcut registration is discarded here and does not stop setup.
  steps.register_shortcuts = [](shell::App& app) { (void)register_global_shortcuts(app); };
  steps.notch_init = [](shell::App& app) { return notch::init(app); };
  steps.tray_handler = [](shell::App& app, const shell::TrayEvent& event) { handle_tray_event(app, event); };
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
