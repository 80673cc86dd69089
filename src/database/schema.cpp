#include "database/schema.hpp"

#include <string>

#include "database/settings.hpp"
#include "database/shape.hpp"
#include "database/statement.hpp"

namespace database {
namespace {

constexpr const char* SCHEMA_BATCH = R"sql(
CREATE TABLE IF NOT EXISTS clips (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    content TEXT NOT NULL,
    category TEXT NOT NULL DEFAULT 'text',
    pinned INTEGER NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS copy_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    content TEXT NOT NULL,
    category TEXT NOT NULL DEFAULT 'text',
    copied_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS daily_captures (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    clip_id INTEGER,
    captured_on TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_daily_captures_on ON daily_captures(captured_on);
)sql";

constexpr const char* UPGRADES[] = {
    "ALTER TABLE clips ADD COLUMN saved INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE clips ADD COLUMN expires_at INTEGER DEFAULT NULL",
    "INSERT OR IGNORE INTO settings (key, value) VALUES ('universal_paste', 'false')",
    // Lookup indexes, so lists, purge and statistics never scan the table. The list indexes
    // hold every listed column but content: an image row's other columns lie behind its
    // megabytes of content, and reading them from the table would walk all of it.
    "CREATE INDEX IF NOT EXISTS idx_clips_list ON clips(pinned, created_at, category, saved, expires_at)",
    "CREATE INDEX IF NOT EXISTS idx_clips_category_list ON clips(category, pinned, created_at, saved, expires_at)",
    // Timers read category and creation time beside the expiry, so image rows stay unread.
    "CREATE INDEX IF NOT EXISTS idx_clips_timers ON clips(expires_at, category, created_at)",
    // Newest-first reads (recents, positions, today's count) never touch the table rows.
    "CREATE INDEX IF NOT EXISTS idx_clips_recent ON clips(created_at, id, category, pinned)",
};

void exec_ignoring_errors(DbLock& lock, const char* sql) { (void)exec(lock, sql); }

}  // namespace

util::Result<void> run_schema_batch(DbLock& lock) { return exec(lock, SCHEMA_BATCH); }

void run_upgrades(DbLock& lock) {
  for (const char* sql : UPGRADES) exec_ignoring_errors(lock, sql);
}

void mark_schema_version(DbLock& lock) {
  const std::string sql = "PRAGMA user_version = " + std::to_string(SCHEMA_VERSION);
  exec_ignoring_errors(lock, sql.c_str());
}

void migrate_settings(DbLock& lock) {
  if (get_setting(lock, "migrated_defaults_v2")) return;
  if (!get_setting(lock, "migrated_defaults_v3")) {
    exec_ignoring_errors(lock, "INSERT OR IGNORE INTO settings (key, value) VALUES ('shortcut', 'Control+Shift+KeyB')");
    exec_ignoring_errors(lock, "INSERT OR IGNORE INTO settings (key, value) VALUES ('universal_paste', 'false')");
  } else {
    exec_ignoring_errors(lock, "DELETE FROM settings WHERE key = 'migrated_defaults_v3'");
  }
  exec_ignoring_errors(lock, "INSERT OR REPLACE INTO settings (key, value) VALUES ('migrated_defaults_v2', 'true')");
}

}  // namespace database
