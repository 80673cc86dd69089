#include "database/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace database {
namespace {

constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

// Narrows an existing regular file of this user's; a link or another's file is left alone.
void narrow_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != kFileMode)
    (void)::fchmod(fd, kFileMode);
  ::close(fd);
}

}  // namespace

std::error_code make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return ec;
  if (::mkdir(dir.c_str(), kDirMode) == 0) {
    // The umask may have taken more than group and other bits.
    ::chmod(dir.c_str(), kDirMode);
    return {};
  }
  if (errno != EEXIST) return {errno, std::generic_category()};
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != kDirMode) ::chmod(dir.c_str(), kDirMode);
  return {};
}

void make_private_files(const std::filesystem::path& db_path) {
  const std::string base = db_path.native();
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) narrow_file(base + suffix);
  int fd = ::open(base.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  if (fd >= 0) {
    (void)::fchmod(fd, kFileMode);
    ::close(fd);
  }
}

}  // namespace database
