#pragma once
// Schema batch, column upgrades and default rows, and the one-time settings migration.
#include "database/db_state.hpp"
#include "util/result.hpp"

namespace database {

// The five CREATE ... IF NOT EXISTS statements as one batch.
util::Result<void> run_schema_batch(DbLock& lock);
// ALTERs for the later columns, the universal_paste default and lookup indexes; errors
// ignored, so they are no-ops once their effect is there.
void run_upgrades(DbLock& lock);
// user_version := SCHEMA_VERSION; errors ignored.
void mark_schema_version(DbLock& lock);
// Default rows guarded by the migrated_defaults markers; errors ignored.
void migrate_settings(DbLock& lock);

}  // namespace database
