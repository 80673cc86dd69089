#pragma once
// The clip history is the user's alone: the data folder 0700, the database and its
// companion files 0600, whatever the umask; another account's folder or files are refused.
#include <filesystem>
#include <string>

#include "util/private_dir.hpp"

namespace database {

using util::make_private_dir;

// Checks quorvel.db and its -wal, -shm and -journal files (the user's own, nobody else can
// write them; narrowed to 0600), and creates an empty quorvel.db 0600 when there is none, so
// the files SQLite adds later take the same mode. Empty on success, else "<path>: <why>".
std::string make_private_files(const std::filesystem::path& db_path);

}  // namespace database
