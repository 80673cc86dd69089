/*
 * Looks up the published database state in the app's state store, and sends events to every window
 * while discarding any send failure.
 */
#include "app/app_state.hpp"

namespace app {

util::Result<std::shared_ptr<database::DbState>> db_state(shell::App& app) {
  auto state = app.state().get<database::DbState>();
  if (!state) return util::err("the database is not open yet");
  return state;
}

void emit_all(shell::App& app, const char* event, const nlohmann::ordered_json& payload) {
  (void)app.emit(event, payload);
}

}  // namespace app
