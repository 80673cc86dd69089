#pragma once
// Finding, taking over and opening "quorvel.db", with its schema, column upgrades, default
// settings and settings migration.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "database/db_state.hpp"
#include "util/clock.hpp"

namespace database {

inline constexpr const char* DB_FILE_NAME = "quorvel.db";
inline constexpr int STARTUP_EXIT_STATUS = 101;
// Oldest SQLite accepted (octet_length and its header-only read).
inline constexpr int MIN_SQLITE_VERSION_NUMBER = 3045000;

inline constexpr const char* MSG_RESOLVE_DIR = "failed to resolve app data directory";
inline constexpr const char* MSG_CREATE_DIR = "failed to create app data directory";
inline constexpr const char* MSG_OPEN = "failed to open database";
inline constexpr const char* MSG_CREATE_TABLES = "failed to create tables";
inline constexpr const char* MSG_SET_SETTING = "failed to set setting";
// Why a store of a newer version is only shown.
inline constexpr const char* NEWER_STORE_REASON = "it was written by a newer version of Quorvel";

// A fatal start-up failure: print text() as one line to stderr, exit STARTUP_EXIT_STATUS.
struct StartupFailure {
  std::string message;  // one of the MSG_ texts
  std::string detail;   // underlying error text, may be empty
  // message, then ": " and detail when there is one.
  std::string text() const;
};

// $XDG_DATA_HOME/<identifier> when XDG_DATA_HOME is set and absolute, else
// $HOME/.local/share/<identifier>; none when neither gives an absolute folder or the
// identifier is not a single path component.
std::optional<std::filesystem::path> app_data_dir(std::string_view identifier,
                                                  const char* xdg_data_home, const char* home);
// The same from the process environment.
std::optional<std::filesystem::path> app_data_dir(std::string_view identifier);

struct OpenPaths {
  std::filesystem::path data_dir;  // created with missing parents
  std::filesystem::path temp_dir;  // where an older quorvel.db may lie
};

using OpenResult = std::variant<Connection, StartupFailure>;

// Open sequence from the folder on: create it, take over an older file, open, schema batch,
// column upgrades and defaults, settings migration. Queries of the connection read `clock`.
// A store that cannot be written (full disk, read-only file or mount) or of a newer version
// opens read-only (Connection::read_only says why); another program's store is refused,
// unchanged.
OpenResult open_database(const OpenPaths& paths, util::Clock& clock = util::system_clock());

// For a store opened read-only for a fault that may pass (full disk, read-only file or
// mount): opens it again and, when it can be written now (the pause reset succeeds), puts
// the new connection in place. True when write access is back.
bool regain_write_access(const DbState& state);

// The whole sequence for the app: resolves the folder from the identifier and the
// environment, the older file from the system temporary folder.
OpenResult open_app_database(std::string_view identifier, util::Clock& clock = util::system_clock());

}  // namespace database
