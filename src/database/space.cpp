#include "database/space.hpp"

#include <sqlite3.h>

namespace database {
namespace {

constexpr int kIncremental = 2;  // PRAGMA auto_vacuum's answer for INCREMENTAL

int auto_vacuum_mode(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  int mode = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA auto_vacuum", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
    mode = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  return mode;
}

}  // namespace

void give_back_free_pages(DbLock& lock) {
  (void)sqlite3_exec(lock.handle(), "PRAGMA incremental_vacuum", nullptr, nullptr, nullptr);
}

void keep_free_pages_apart(DbLock& lock) {
  sqlite3* db = lock.handle();
  const int mode = auto_vacuum_mode(db);
  if (mode < 0 || mode == kIncremental) return;
  // The mode is stored by the rewrite; a store that cannot be rewritten now tries next start.
  if (sqlite3_exec(db, "PRAGMA auto_vacuum = INCREMENTAL", nullptr, nullptr, nullptr) == SQLITE_OK)
    (void)sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
}

}  // namespace database
