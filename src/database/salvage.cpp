/*
 * Finds a damaged store, moves it and its log files aside under a free timestamped name, and
 * copies whatever rows can still be read into the new store. found_damaged runs a time-bounded
 * quick check. carry_over_readable_rows opens the kept file read-only and runs one TableCopy per
 * table inside a single transaction on the locked connection. Each TableCopy reads forward by
 * rowid until an error, then backward from the end until an error, then probes single rowids in
 * between.
 */
#include "database/salvage.hpp"

#include <sqlite3.h>

#include <ctime>
#include <cstdint>
#include <limits>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

namespace database {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// The tables carried over and the columns each may have; SQL is made from these names only,
// never from what the damaged file says.
struct Table {
  const char* name;
  std::vector<std::string_view> columns;
};
// The column order here is the order in which values are bound into each insert.
const Table kTables[] = {
    {"clips", {"id", "content", "category", "pinned", "created_at", "saved", "expires_at"}},
    {"settings", {"key", "value"}},
    {"copy_history", {"id", "content", "category", "copied_at"}},
    {"daily_captures", {"id", "clip_id", "captured_on"}},
};
// Single rows looked up past a damaged stretch, at most.
constexpr std::int64_t kProbeLimit = 1'000'000;

// Column 1 of table_info is the column name; a failed prepare gives an empty set, which makes the
// table be skipped.
std::set<std::string> columns_of(sqlite3* db, const char* table) {
  std::set<std::string> names;
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = std::string("PRAGMA table_info(") + table + ")";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW)
      if (const auto* name = sqlite3_column_text(stmt, 1)) names.insert(reinterpret_cast<const char*>(name));
  }
  sqlite3_finalize(stmt);
  return names;
}

struct Statements {
  sqlite3_stmt* ascending = nullptr;
  sqlite3_stmt* descending = nullptr;
  sqlite3_stmt* one = nullptr;
  sqlite3_stmt* insert = nullptr;
  // sqlite3_finalize on a null statement does nothing, so statements that were never prepared need
  // no check.
  ~Statements() {
    for (auto* s : {ascending, descending, one, insert}) sqlite3_finalize(s);
  }
};

class TableCopy {
 public:
  // Only columns present in both files are copied, so a store missing a column still gives its
  // other columns, and the new store fills the rest by default.
  TableCopy(sqlite3* from, sqlite3* to, const Table& table) {
    const auto there = columns_of(from, table.name);
    const auto here = columns_of(to, table.name);
    std::string cols, marks;
    for (std::string_view c : table.columns) {
      if (!there.count(std::string(c)) || !here.count(std::string(c))) continue;
      cols += (cols.empty() ? "" : ", ") + std::string(c);
      marks += (marks.empty() ? "?" : ", ?");
      ++width_;
    }
    // With no shared column ok_ stays false and run copies nothing.
    if (width_ == 0) return;
    // rowid comes first as column 0, so the data columns start at index 1, which is why copy binds
    // column i + 1.
    const std::string select = "SELECT rowid, " + cols + " FROM " + table.name;
    ok_ = sqlite3_prepare_v2(from, (select + " WHERE rowid > ?1 ORDER BY rowid").c_str(), -1, &s_.ascending, nullptr) ==
              SQLITE_OK &&
          sqlite3_prepare_v2(from, (select + " WHERE rowid < ?1 ORDER BY rowid DESC").c_str(), -1, &s_.descending,
                             nullptr) == SQLITE_OK &&
          sqlite3_prepare_v2(from, (select + " WHERE rowid = ?1").c_str(), -1, &s_.one, nullptr) == SQLITE_OK &&
          sqlite3_prepare_v2(to, ("INSERT OR REPLACE INTO " + std::string(table.name) + " (" + cols + ") VALUES (" +
                                  marks + ")").c_str(),
                             -1, &s_.insert, nullptr) == SQLITE_OK;
  }

  // Rows copied.
  std::size_t run() {
    // Any of the four statements failing to prepare leaves ok_ false.
    if (!ok_) return 0;
    constexpr auto kLowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto kHighest = std::numeric_limits<std::int64_t>::max();
    // Forward to the first damaged page, then backward from the end to the last one.
    std::int64_t low = kLowest;
    // The forward scan reaching the end means nothing was damaged, and no other step is needed.
    if (scan(s_.ascending, kLowest, low)) return copied_;
    std::int64_t high = kHighest;
    (void)scan(s_.descending, kHighest, high);
    // Between the two: each row by itself, so only the rows of damaged pages are lost.
    const std::int64_t from = low == kLowest ? 0 : low;
    // Example: forward stops after rowid 40 and backward after 90, so ids 41 to 89 are probed.
    // With nothing read forward, probing starts at 1; with nothing read backward, or high not
    // above from, it runs kProbeLimit ids past from.
    const std::int64_t to = high == kHighest || high <= from ? from + kProbeLimit : high;
    // The second bound also caps a wide gap: from 0 and high 5,000,000 probes only ids 1 to
    // 1,000,000.
    for (std::int64_t id = from + 1; id < to && id - from <= kProbeLimit; ++id) {
      sqlite3_reset(s_.one);
      sqlite3_bind_int64(s_.one, 1, id);
      // A missing or unreadable rowid gives no row and is skipped.
      if (sqlite3_step(s_.one) == SQLITE_ROW) copy(s_.one);
    }
    return copied_;
  }

 private:
  // Copies rows until the end (true) or an error; `last` is the rowid of the last one read.
  bool scan(sqlite3_stmt* stmt, std::int64_t start, std::int64_t& last) {
    sqlite3_reset(stmt);
    sqlite3_bind_int64(stmt, 1, start);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      last = sqlite3_column_int64(stmt, 0);
      copy(stmt);
    }
    // True only when the walk finished; a corrupt page or other error stops it, with last at the
    // last row read.
    return rc == SQLITE_DONE;
  }

  void copy(sqlite3_stmt* row) {
    sqlite3_reset(s_.insert);
    for (int i = 0; i < width_; ++i) sqlite3_bind_value(s_.insert, i + 1, sqlite3_column_value(row, i + 1));
    // A failed insert is not counted and does not stop the copy.
    if (sqlite3_step(s_.insert) == SQLITE_DONE) ++copied_;
  }

  Statements s_;
  int width_ = 0;
  bool ok_ = false;
  std::size_t copied_ = 0;
};

// UTC time as YYYYMMDD-HHMMSS, used in the name of the kept file.
std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &tm);
  return text;
}

constexpr const char* kCompanions[] = {"", "-wal", "-shm"};

// symlink_status counts even a dangling link as taken.
bool any_exists(const std::string& base) {
  std::error_code ec;
  for (const char* suffix : kCompanions)
    if (fs::exists(fs::symlink_status(base + suffix, ec))) return true;
  return false;
}

}  // namespace

bool found_damaged(sqlite3* db, std::chrono::milliseconds bound) {
  auto deadline = SteadyClock::now() + bound;
  // Every 1000 steps the handler compares the clock with the local deadline; returning 1
  // interrupts the check. It is removed before returning, while the deadline still exists.
  sqlite3_progress_handler(
      db, 1000, [](void* until) { return SteadyClock::now() >= *static_cast<SteadyClock::time_point*>(until) ? 1 : 0; },
      &deadline);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
  bool damaged = false;
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      const auto* answer = sqlite3_column_text(stmt, 0);
      // quick_check(1) yields one row, either "ok" or the first problem found.
      damaged = !answer || std::string_view(reinterpret_cast<const char*>(answer)) != "ok";
    }
  }
  // A failed prepare or step counts as damaged only when its primary code, with the extended bits
  // masked off, is SQLITE_CORRUPT; a timeout interrupt or a busy file counts as not damaged.
  if (rc != SQLITE_ROW) damaged = (sqlite3_extended_errcode(db) & 0xff) == SQLITE_CORRUPT;
  sqlite3_finalize(stmt);
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  return damaged;
}

std::optional<fs::path> set_damaged_store_aside(const fs::path& db_path, std::string& error) {
  const std::string stem = (db_path.parent_path() / ("quorvel-damaged-" + utc_stamp())).native();
  std::string kept;
  // Tries stem.db, then stem-1.db through stem-99.db; a name is free only when none of its three
  // files exists.
  for (int n = 0; n < 100 && kept.empty(); ++n) {
    const std::string candidate = stem + (n ? "-" + std::to_string(n) : "") + ".db";
    if (!any_exists(candidate)) kept = candidate;
  }
  if (kept.empty()) {
    error = "no free name beside it";
    return std::nullopt;
  }
  // The log first: left behind, it would be read into the new store.
  std::vector<const char*> moved;
  for (const char* suffix : {"-wal", "-shm", ""}) {
    std::error_code ec;
    const std::string from = db_path.native() + suffix;
    if (!fs::exists(fs::symlink_status(from, ec))) continue;
    fs::rename(from, kept + suffix, ec);
    if (ec) {
      error = from + ": " + ec.message();
      // Renames already done are moved back, with errors on the way back ignored.
      for (const char* back : moved) fs::rename(kept + back, db_path.native() + back, ec);
      return std::nullopt;
    }
    moved.push_back(suffix);
  }
  return fs::path(kept);
}

std::size_t carry_over_readable_rows(DbLock& lock, const fs::path& kept) {
  sqlite3* from = nullptr;
  // The handle is closed even when the open fails, since SQLite may still have allocated it.
  if (sqlite3_open_v2(kept.c_str(), &from, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(from);
    return 0;
  }
  sqlite3* to = lock.handle();
  std::size_t clips = 0;
  (void)sqlite3_exec(to, "BEGIN", nullptr, nullptr, nullptr);
  for (const Table& table : kTables) {
    const std::size_t copied = TableCopy(from, to, table).run();
    if (std::string_view(table.name) == "clips") clips = copied;
  }
  if (sqlite3_exec(to, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    (void)sqlite3_exec(to, "ROLLBACK", nullptr, nullptr, nullptr);
    // A failed commit is rolled back, so no clips were carried and the count reported is 0.
    clips = 0;
  }
  sqlite3_close_v2(from);
  return clips;
}

std::string damaged_store_notice(const fs::path& kept, std::size_t clips) {
  // The notice reads "1 clip" for one and "clips" otherwise, including 0.
  return "The history file was damaged. It was kept unchanged as " + kept.native() + "; " + std::to_string(clips) +
         (clips == 1 ? " clip" : " clips") + " could still be read and were carried into a new history file.";
}

}  // namespace database
