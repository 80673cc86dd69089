/*
 * Classifies an open store using reads only: first user_version, then the table names, then the
 * column names of clips and settings, each through column0. A version above SCHEMA_VERSION stops
 * early as newer. Any failed read gives unreadable with the database's message. A file with no
 * tables counts as ours. A missing clips table, or a clips or settings table of another shape,
 * gives foreign with the reason.
 */
#include "database/shape.hpp"

#include <sqlite3.h>

#include <optional>
#include <set>
#include <vector>

namespace database {
namespace {

// The first column of every row, or none (with the error in `error`) when the query fails.
std::optional<std::vector<std::string>> column0(sqlite3* db, const char* sql, std::string& error) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return std::nullopt;
  }
  std::vector<std::string> out;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(stmt, 0);
    // A NULL value reads as an empty string, so each row still yields one entry.
    out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
  }
  if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return std::nullopt;
  return out;
}

// The columns this program's clips table can have, in order: five, then the two added later.
bool clips_columns_are_ours(const std::vector<std::string>& columns) {
  static const std::vector<std::string> kFirst = {"id", "content", "category", "pinned", "created_at"};
  static const std::vector<std::string> kAdded = {"saved", "expires_at"};
  // Five, six or seven columns, each in its fixed place: id, content, category, pinned,
  // created_at, saved passes, but a sixth column named expires_at fails because place 5 must be
  // saved.
  if (columns.size() < kFirst.size() || columns.size() > kFirst.size() + kAdded.size()) return false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const auto& want = i < kFirst.size() ? kFirst[i] : kAdded[i - kFirst.size()];
    if (columns[i] != want) return false;
  }
  return true;
}

}  // namespace

StoreShape inspect_store(sqlite3* db) {
  StoreShape shape;
  std::string error;
  auto version = column0(db, "PRAGMA user_version", error);
  if (!version) return {StoreShape::Kind::unreadable, 0, error};
  // user_version comes back as its decimal text, for example "1", and is converted to a number.
  shape.version = version->empty() ? 0 : std::stoi(version->front());
  if (shape.version > SCHEMA_VERSION) {
    shape.kind = StoreShape::Kind::newer;
    return shape;
  }
  auto tables = column0(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'", error);
  if (!tables) return {StoreShape::Kind::unreadable, 0, error};
  const std::set<std::string> names(tables->begin(), tables->end());
  if (names.empty()) return shape;  // a new, empty file
  if (!names.contains("clips")) return {StoreShape::Kind::foreign, shape.version, "it has no clips table"};
  auto clips = column0(db, "SELECT name FROM pragma_table_info('clips') ORDER BY cid", error);
  if (!clips) return {StoreShape::Kind::unreadable, 0, error};
  if (!clips_columns_are_ours(*clips))
    return {StoreShape::Kind::foreign, shape.version, "its clips table is not this program's"};
  // A store without a settings table is accepted; a present one must have exactly key then value,
  // in that order.
  if (names.contains("settings")) {
    auto settings = column0(db, "SELECT name FROM pragma_table_info('settings') ORDER BY cid", error);
    if (!settings) return {StoreShape::Kind::unreadable, 0, error};
    if (*settings != std::vector<std::string>{"key", "value"})
      return {StoreShape::Kind::foreign, shape.version, "its settings table is not this program's"};
  }
  return shape;
}

}  // namespace database
