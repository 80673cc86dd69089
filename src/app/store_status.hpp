#pragma once
// The store's state for the pages: the get_store_status command and the store-status-changed
// event (read-only and why; clips waiting in memory and why), and the retries that give a
// store opened read-only its write access back.
#include <chrono>

#include <nlohmann/json.hpp>

#include "app/command_registry.hpp"
#include "database/db_state.hpp"
#include "shell/shell.hpp"

namespace app {

inline constexpr std::chrono::seconds WRITE_ACCESS_RETRY{5};

// {"readOnly": reason or null, "waiting": n, "dropped": n, "reason": text}
nlohmann::ordered_json store_notice_json(const database::StoreNotice& notice);

// Sends store-status-changed to every window whenever the status changes.
void publish_store_status(shell::App& app, database::DbState& state);

// Says on stderr when the store is read-only and why. While that is for a fault that may
// pass, tries every WRITE_ACCESS_RETRY to
// open it for writing again (on a task); once it can, capture starts from what is on the
// clipboard then.
void keep_regaining_write_access(shell::App& app, database::DbState state);

void register_store_commands(CommandRegistry& registry);

}  // namespace app
