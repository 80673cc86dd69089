#pragma once
// What commands reach through the shell: the published DbState, and events whose sending
// may fail without changing the command's result.
#include <memory>

#include <nlohmann/json.hpp>

#include "database/db_state.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

namespace app {

// The DbState setup_app published; an error when none is published yet.
util::Result<std::shared_ptr<database::DbState>> db_state(shell::App& app);

// Sends to every window; a failure to send is ignored.
void emit_all(shell::App& app, const char* event, const nlohmann::ordered_json& payload = nullptr);

}  // namespace app
