#pragma once
// One-time copy of an older database file into the data folder.
#include <filesystem>

namespace database {

// Copies old_path to new_path (contents and permission bits) when nothing exists at
// new_path and old_path is a regular file (not a link) owned by this user, not writable by
// group or others, that starts with the SQLite header. The copy goes to a temporary name
// beside new_path and is renamed into place, so a failed copy leaves nothing behind.
// Returns whether a file was taken over.
bool take_over_old_database(const std::filesystem::path& old_path, const std::filesystem::path& new_path);

}  // namespace database
