/*
 * Formats a Unix time as the local calendar date of the process time zone; a time localtime_r
 * cannot convert gives an empty string.
 */
#include "database/local_day.hpp"

#include <ctime>

namespace database {

std::string local_date(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  char buf[32];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return std::string(buf, n);
}

}  // namespace database
