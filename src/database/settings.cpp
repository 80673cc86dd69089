/*
 * Reads and writes single rows of the settings table through Statement and run_statement.
 */
#include "database/settings.hpp"

#include "database/statement.hpp"
#include "database/open.hpp"

namespace database {

std::optional<std::string> get_setting(DbLock& lock, std::string_view key) {
  auto stmt = Statement::prepare(lock, "SELECT value FROM settings WHERE key = ?1");
  // A failed prepare or bind gives none, so callers cannot tell a failure from a missing key.
  if (!stmt || !stmt->bind_text(1, key)) return std::nullopt;
  if (stmt->step() != Statement::Step::Row) return std::nullopt;
  // A value that is not text or not valid UTF-8 also reads as none.
  return stmt->column_text(0);
}

util::Result<void> set_setting(DbLock& lock, std::string_view key, std::string_view value) {
  return run_statement(lock, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", {key, value});
}

std::string set_setting_error(const std::string& error) {
  return StartupFailure{MSG_SET_SETTING, error}.text();
}

}  // namespace database
