#pragma once
// The key/value settings table.
#include <optional>
#include <string>
#include <string_view>

#include "database/db_state.hpp"
#include "util/result.hpp"

namespace database {

// The stored value; none for a missing row and for any failure.
std::optional<std::string> get_setting(DbLock& lock, std::string_view key);

// Creates or overwrites the row; the database's error text on failure.
util::Result<void> set_setting(DbLock& lock, std::string_view key, std::string_view value);

// "failed to set setting: <error>", the answer of a command whose setting write failed.
std::string set_setting_error(const std::string& error);

}  // namespace database
