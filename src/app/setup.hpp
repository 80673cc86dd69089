#pragma once
// setup_app: the one-time start-up on the main thread, after the shell made its windows.
// Each step that belongs to another module is called through SetupSteps, which
// default_setup_steps() (compose/run.hpp) fills with the real functions; tests
// replace single steps.
#include <functional>

#include "database/db_state.hpp"
#include "database/open.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

namespace app {

inline constexpr const char* TRAY_TOOLTIP = "Quorvel";
inline constexpr const char* MSG_SPAWN_THREAD = "failed to spawn thread";
// The title of the dialog that tells of a damaged store replaced at start.
inline constexpr const char* STORE_REPLACED_TITLE = "Quorvel replaced a damaged history file";
inline constexpr const char* MSG_SETUP_APP = "Failed to setup app: ";

struct SetupSteps {
  // 1: the open sequence of the database.
  std::function<database::OpenResult(shell::App&)> open_database;
  // 4: what is on the pasteboard now counts as seen.
  std::function<void(shell::App&)> absorb_clipboard;
  // 6: the watcher thread; an error when it cannot be started.
  std::function<util::Result<void>(shell::App&, database::DbState)> start_watcher;
  // 7-9: panel set-up of popup, settings and control.
  std::function<void(shell::Window&, bool hide_title_buttons)> configure_panel;
  std::function<void(shell::Window&)> configure_popup_spaces;
  // 10: the global shortcuts; the outcome is not looked at.
  std::function<void(shell::App&)> register_shortcuts;
  // 11: the notch island and its tracker thread; an error when the thread cannot start.
  std::function<util::Result<void>(shell::App&)> notch_init;
  // 12: run as a detached task.
  std::function<void(shell::App&)> start_update_checks;
  // 13: the tray icon's event handler.
  std::function<void(shell::App&, const shell::TrayEvent&)> tray_handler;
};

// Runs the steps in order. An error is the whole start-up failure line, e.g.
// "failed to open database: <error>" or "Failed to setup app: <error>".
util::Result<void> setup_app(shell::App& app, const SetupSteps& steps);

}  // namespace app
