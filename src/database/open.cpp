#include "database/open.hpp"

#include <sqlite3.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <system_error>

#include "database/private_files.hpp"
#include "database/salvage.hpp"
#include "database/schema.hpp"
#include "database/settings.hpp"
#include "database/shape.hpp"
#include "database/space.hpp"
#include "database/takeover.hpp"
#include "database/wal.hpp"

namespace database {

namespace detail {

// Runs the steps that need the connection under a DbState lock, then hands it back.
class Opener {
 public:
  // `kept`: the damaged store set aside, whose readable rows go into this new one.
  static OpenResult finish(Connection conn, const std::optional<std::filesystem::path>& kept) {
    DbState state(std::move(conn));
    std::optional<std::string> notice;
    {
      DbLock lock = state.lock();
      if (auto r = run_schema_batch(lock); !r) {
        const int code = last_error_code(lock);
        if (!is_write_fault(code)) return StartupFailure{MSG_CREATE_TABLES, r.error()};
        // A full disk or a file that cannot be written: the history is still shown.
        lock.mark_read_only(ReadOnly{fault_reason(code), true});
        return std::move(state).release();
      }
      run_upgrades(lock);
      if (kept) notice = damaged_store_notice(*kept, carry_over_readable_rows(lock, *kept));
      migrate_settings(lock);
      mark_schema_version(lock);
      keep_free_pages_apart(lock);
      (void)truncate_log(lock.handle());  // a log left by the last run, folded in before use
    }
    Connection opened = std::move(state).release();
    if (notice) opened.set_notice(std::move(*notice));
    return opened;
  }

  // Start-up's pause reset on `conn`; false with the failure's code when it cannot write.
  static bool reset_pause(Connection& conn, int& code) {
    DbState state(std::move(conn));
    bool written;
    {
      DbLock lock = state.lock();
      written = set_setting(lock, "clipboard_paused", "false").ok();
      code = written ? 0 : last_error_code(lock);
    }
    conn = std::move(state).release();
    return written;
  }
};

}  // namespace detail

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// A file: URI of the path, for the query parameters of a read-only open.
std::string file_uri(const std::string& path, const char* query) {
  static const char* kHex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?" + query;
}

void configure(sqlite3* db) {
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
}

// The store opened only for reading. A log left on a read-only mount may need its file
// read as unchanging (nothing can write it there anyway).
OpenResult open_read_only(const std::string& name, const OpenPaths& paths, ReadOnly why, util::Clock& clock) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | kOpenFlags, nullptr);
  if (rc == SQLITE_OK) {
    configure(db);
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) rc = SQLITE_CANTOPEN;
  }
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    db = nullptr;
    rc = sqlite3_open_v2(file_uri(name, "immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | kOpenFlags, nullptr);
    if (rc != SQLITE_OK) {
      std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
      sqlite3_close_v2(db);
      return StartupFailure{MSG_OPEN, detail};
    }
    configure(db);
  }
  Connection conn(db, clock);
  tune_connection(conn, db, name, false);
  conn.set_read_only(std::move(why));
  conn.set_origin(Origin{paths.data_dir, paths.temp_dir});
  return conn;
}

// A quick check of the file on a connection of its own that only reads.
bool damaged_at_start(const std::string& name) {
  sqlite3* db = nullptr;
  bool damaged = false;
  if (sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY | kOpenFlags, nullptr) == SQLITE_OK) {
    configure(db);
    damaged = found_damaged(db);
  }
  sqlite3_close_v2(db);
  return damaged;
}

// What the file holds, read without writing to it; ours for a missing or empty file.
StoreShape shape_of(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || st.st_size == 0) return {};
  // A store in log mode on a read-only mount, without the log's index, reads only as unchanging.
  StoreShape shape;
  for (const std::string& target : {name, file_uri(name, "immutable=1")}) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(target.c_str(), &db, SQLITE_OPEN_READONLY | kOpenFlags, nullptr) == SQLITE_OK) {
      configure(db);
      shape = inspect_store(db);
    } else {
      shape = {StoreShape::Kind::unreadable, 0, db ? sqlite3_errmsg(db) : "cannot open"};
    }
    const bool cannot_open = shape.kind == StoreShape::Kind::unreadable && (sqlite3_errcode(db) & 0xff) == SQLITE_CANTOPEN;
    sqlite3_close_v2(db);
    if (!cannot_open) break;
  }
  return shape;
}

}  // namespace

std::string StartupFailure::text() const { return detail.empty() ? message : message + ": " + detail; }

std::optional<std::filesystem::path> app_data_dir(std::string_view identifier, const char* xdg_data_home,
                                                  const char* home) {
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::filesystem::path base;
  if (xdg_data_home && std::filesystem::path(xdg_data_home).is_absolute()) {
    base = xdg_data_home;
  } else if (home && std::filesystem::path(home).is_absolute()) {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / identifier;
}

std::optional<std::filesystem::path> app_data_dir(std::string_view identifier) {
  return app_data_dir(identifier, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

OpenResult open_database(const OpenPaths& paths, util::Clock& clock) {
  if (auto why = make_private_dir(paths.data_dir); !why.empty()) return StartupFailure{MSG_CREATE_DIR, why};

  const auto new_path = paths.data_dir / DB_FILE_NAME;
  take_over_old_database(paths.temp_dir / DB_FILE_NAME, new_path);  // a failure just starts empty
  if (auto why = make_private_files(new_path); !why.empty()) return StartupFailure{MSG_OPEN, why};

  if (sqlite3_libversion_number() < MIN_SQLITE_VERSION_NUMBER) {
    return StartupFailure{MSG_OPEN, std::string("SQLite ") + sqlite3_libversion() + " is older than 3.45"};
  }
  const std::string& name = new_path.native();
  if (name.find('\0') != std::string::npos) return StartupFailure{MSG_OPEN, "path contains a NUL character"};

  // A store of a newer version or of another program is never written to.
  const StoreShape shape = shape_of(name);
  switch (shape.kind) {
    case StoreShape::Kind::ours:
      break;
    case StoreShape::Kind::unreadable:
      return StartupFailure{MSG_CREATE_TABLES, shape.detail};
    case StoreShape::Kind::foreign:
      return StartupFailure{MSG_OPEN, name + " belongs to another program (" + shape.detail + "); it was left unchanged"};
    case StoreShape::Kind::newer:
      return open_read_only(name, paths, ReadOnly{NEWER_STORE_REASON, false}, clock);
  }

  // A damaged store is kept aside, never written again, and a new one takes its place.
  std::optional<std::filesystem::path> kept;
  if (damaged_at_start(name)) {
    std::string why;
    kept = set_damaged_store_aside(new_path, why);
    if (!kept) return StartupFailure{MSG_OPEN, "the history file is damaged and could not be set aside: " + why};
    if (auto denied = make_private_files(new_path); !denied.empty()) return StartupFailure{MSG_OPEN, denied};
  }

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | kOpenFlags, nullptr);
  if (rc != SQLITE_OK) {
    std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && is_write_fault(code))
      return open_read_only(name, paths, ReadOnly{fault_reason(code), true}, clock);
    return StartupFailure{MSG_OPEN, detail};
  }
  configure(db);
  if (sqlite3_db_readonly(db, "main") == 1) {  // the file or its mount refuses writes
    sqlite3_close_v2(db);
    return open_read_only(name, paths, ReadOnly{fault_reason(SQLITE_READONLY), true}, clock);
  }
  Connection conn(db, clock);
  tune_connection(conn, db, name, true);
  conn.set_origin(Origin{paths.data_dir, paths.temp_dir});
  return detail::Opener::finish(std::move(conn), kept);
}

bool regain_write_access(const DbState& state) {
  Origin origin;
  util::Clock* clock;
  {
    auto lock = state.lock();
    const auto& why = lock.connection().read_only();
    if (!why || !why->regainable) return false;
    if (sqlite3_db_readonly(lock.handle(), "main") == 0) {
      // A connection that can write (a full disk, an I/O error) tries again in place: a second
      // one beside it could end the log the first writes through.
      if (!run_schema_batch(lock)) return false;
      run_upgrades(lock);
      migrate_settings(lock);
      mark_schema_version(lock);
      if (!set_setting(lock, "clipboard_paused", "false")) return false;
      lock.mark_writable();
      return true;
    }
    origin = lock.connection().origin();
    clock = &lock.clock();
  }
  auto opened = open_database(OpenPaths{origin.data_dir, origin.temp_dir}, *clock);
  auto* conn = std::get_if<Connection>(&opened);
  int code = 0;
  if (!conn || conn->read_only() || !detail::Opener::reset_pause(*conn, code)) return false;
  auto lock = state.lock();
  lock.replace(std::move(*conn));
  return true;
}

OpenResult open_app_database(std::string_view identifier, util::Clock& clock) {
  auto dir = app_data_dir(identifier);
  if (!dir) return StartupFailure{MSG_RESOLVE_DIR, ""};
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return open_database(OpenPaths{*dir, temp}, clock);
}

}  // namespace database
