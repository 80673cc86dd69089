/*
 * Checks the store and its companion files for private ownership and mode before anything opens
 * them, then creates the store 0600 when it is absent.
 */
#include "database/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace database {

std::string make_private_files(const std::filesystem::path& db_path) {
  constexpr unsigned kFileMode = 0600;
  const std::string base = db_path.native();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    if (auto why = util::check_private_path(base + suffix, kFileMode); !why.empty()) return why;
  }
  // O_EXCL leaves an existing file alone, O_NOFOLLOW refuses a symlink, and a failed create is not
  // reported.
  int fd = ::open(base.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd >= 0) {
    (void)::fchmod(fd, kFileMode);
    ::close(fd);
  }
  return {};
}

}  // namespace database
