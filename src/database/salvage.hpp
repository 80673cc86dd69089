#pragma once
// A store found damaged at start: the damaged file is kept aside, under a new name in the data
// folder and byte for byte, and what can still be read from it is carried into a new store.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "database/db_state.hpp"

struct sqlite3;

namespace database {

// The check reads the whole file for a store that size; past this it stops and the store is
// taken as sound (damage further on shows up as errors when that part is read).
inline constexpr std::chrono::milliseconds kDamageCheckBound{1500};

// A quick integrity check of the open store, stopped after `bound`. True when damage was found.
bool found_damaged(sqlite3* db, std::chrono::milliseconds bound = kDamageCheckBound);

// Moves the store and its log and log index to "quorvel-damaged-<UTC time>[-N].db" (with the
// same suffixes) in the same folder. The new path, or none with the reason in `error`.
std::optional<std::filesystem::path> set_damaged_store_aside(const std::filesystem::path& db_path,
                                                             std::string& error);

// Copies every row of the store's tables that can still be read from the kept file into the
// store under `lock`, whose tables are made and empty; skips what cannot be read. The clips
// carried over.
std::size_t carry_over_readable_rows(DbLock& lock, const std::filesystem::path& kept);

// What the user is told once the store was replaced.
std::string damaged_store_notice(const std::filesystem::path& kept, std::size_t clips);

}  // namespace database
