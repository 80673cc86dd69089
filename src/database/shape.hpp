#pragma once
// Whose store a file is, read before anything is written to it: this program's (of this
// schema version or an older one), a newer version's, or another program's.
#include <string>

struct sqlite3;

namespace database {

// user_version of the schema this program writes. A store with a higher one is newer.
inline constexpr int SCHEMA_VERSION = 1;

struct StoreShape {
  enum class Kind { ours, newer, foreign, unreadable } kind = Kind::ours;
  int version = 0;
  std::string detail;  // for foreign: what is not this program's; for unreadable: the error
};

StoreShape inspect_store(sqlite3* db);

}  // namespace database
