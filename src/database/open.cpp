#include "database/open.hpp"

#include <sqlite3.h>

#include <cstdlib>
#include <system_error>

#include "database/private_files.hpp"
#include "database/schema.hpp"
#include "database/takeover.hpp"

namespace database {

namespace detail {

// Runs the steps that need the connection under a DbState lock, then hands it back.
class Opener {
 public:
  static OpenResult finish(Connection conn) {
    DbState state(std::move(conn));
    {
      DbLock lock = state.lock();
      if (auto r = run_schema_batch(lock); !r) return StartupFailure{MSG_CREATE_TABLES, r.error()};
      run_upgrades(lock);
      migrate_settings(lock);
    }
    return std::move(state).release();
  }
};

}  // namespace detail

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
  if (auto ec = make_private_dir(paths.data_dir)) return StartupFailure{MSG_CREATE_DIR, ec.message()};

  const auto new_path = paths.data_dir / DB_FILE_NAME;
  take_over_old_database(paths.temp_dir / DB_FILE_NAME, new_path);  // a failure just starts empty
  make_private_files(new_path);

  if (sqlite3_libversion_number() < MIN_SQLITE_VERSION_NUMBER) {
    return StartupFailure{MSG_OPEN, std::string("SQLite ") + sqlite3_libversion() + " is older than 3.45"};
  }
  const std::string& name = new_path.native();
  if (name.find('\0') != std::string::npos) return StartupFailure{MSG_OPEN, "path contains a NUL character"};

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return StartupFailure{MSG_OPEN, detail};
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  return detail::Opener::finish(Connection(db, clock));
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
