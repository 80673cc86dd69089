#pragma once
// Local-time calendar days (the process time zone, as SQLite's 'localtime').
#include <cstdint>
#include <string>

namespace database {

// "YYYY-MM-DD" of the local date at `unix_seconds`.
std::string local_date(std::int64_t unix_seconds);

}  // namespace database
