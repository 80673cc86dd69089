#pragma once
// What commands reach through the shell: the published DbState, the capture state, and
// events whose sending may fail without changing the command's result.
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "clipboard/capture_state.hpp"
#include "database/db_state.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

namespace app {

// The DbState setup_app published; an error when none is published yet.
util::Result<std::shared_ptr<database::DbState>> db_state(shell::App& app);

// The app's one T, made on first use.
template <class T>
T& state_of(shell::App& app) {
  static std::mutex create_mutex;
  std::lock_guard lock(create_mutex);
  auto state = app.state().get<T>();
  if (!state) {
    state = std::make_shared<T>();
    app.state().put(state);
  }
  return *state;
}

// The capture memories and flags the app's watcher, copy-back, paste queue and notch share.
inline clipboard::CaptureState& capture_state(shell::App& app) { return state_of<clipboard::CaptureState>(app); }

// Sends to every window; a failure to send is ignored.
void emit_all(shell::App& app, const char* event, const nlohmann::ordered_json& payload = nullptr);

}  // namespace app
