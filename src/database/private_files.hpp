#pragma once
// The clip history is the user's alone: the data folder 0700, the database and its
// companion files 0600, whatever the umask.
#include <filesystem>
#include <system_error>

namespace database {

// Creates the folder's missing parents as usual and the folder itself 0700; an existing
// folder of the user's own is narrowed to 0700.
std::error_code make_private_dir(const std::filesystem::path& dir);

// Narrows quorvel.db and its -wal, -shm and -journal files to 0600 where they are regular
// files of the user's own, and creates an empty quorvel.db 0600 when there is none, so the
// files SQLite adds later take the same mode.
void make_private_files(const std::filesystem::path& db_path);

}  // namespace database
