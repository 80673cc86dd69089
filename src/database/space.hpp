#pragma once
// Space given back: the store keeps freed pages in a list at its end (incremental
// auto-vacuum) and hands them back to the file system after every delete.
#include "database/db_state.hpp"

namespace database {

// Freed pages returned to the file system (with deleted content overwritten, they hold none).
void give_back_free_pages(DbLock& lock);

// A store made before it kept its free pages apart is rewritten once, so that it does from
// now on. Runs at start, before capture and the pages use the store.
void keep_free_pages_apart(DbLock& lock);

}  // namespace database
