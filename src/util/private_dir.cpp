/*
 * Makes a folder, or checks a file or socket, so that it belongs to the effective user and nobody
 * else can write it; every function returns an empty string on success, else the path and a reason
 * joined by refusal. make_private_dir creates the parents, then the folder as 0700, and for a
 * folder already there opens it without following links and narrows it through that descriptor.
 * check_private_path looks at a path with lstat, then opens it and hands the descriptor to
 * check_private_file, which narrows a regular file to the given mode the same way.
 */
#include "util/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace util {
namespace {

constexpr mode_t kDirMode = 0700;

std::string refusal(const std::filesystem::path& path, const std::string& why) { return path.string() + ": " + why; }

// Why `st` is not the user's alone, or empty.
std::string not_private(const struct stat& st) {
  // Compared with the effective uid, so a process running setuid is checked against the account it
  // acts as.
  if (st.st_uid != ::geteuid()) return "it belongs to another account (uid " + std::to_string(st.st_uid) + ")";
  // Only write bits refuse; a folder readable by others, such as 0755 owned by another user, is
  // refused by the uid test above, not here.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "other accounts can write to it";
  return {};
}

}  // namespace

std::string make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ec);
  if (ec) return refusal(dir.parent_path(), ec.message());
  if (::mkdir(dir.c_str(), kDirMode) == 0) {
    // The umask may have taken more than group and other bits.
    ::chmod(dir.c_str(), kDirMode);
    return {};
  }
  // EEXIST means something already sits at the path, which may be a file or a link; the open below
  // finds out which.
  if (errno != EEXIST) return refusal(dir, std::strerror(errno));
  // O_NOFOLLOW fails a link with ELOOP and O_DIRECTORY a non-folder with ENOTDIR, and the checks
  // after it act on this descriptor, so the object checked is the object changed.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return refusal(dir, errno == ENOTDIR || errno == ELOOP ? "it is not a folder" : std::strerror(errno));
  struct stat st {};
  std::string why;
  // An own folder at 0755 is narrowed to 0700 and passes; if fchmod fails with EROFS it passes
  // unchanged, and on any other failure, or when the mode is already 0700 or the owner differs,
  // not_private decides.
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != kDirMode &&
             (::fchmod(fd, kDirMode) == 0 || errno == EROFS)) {
    // the user's own, narrowed (nobody writes to a read-only mount)
  } else {
    why = not_private(st);
  }
  ::close(fd);
  return why.empty() ? why : refusal(dir, why);
}

std::string check_private_file(int fd, const std::filesystem::path& path, unsigned mode) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refusal(path, std::strerror(errno));
  // A socket passes the type test but is never narrowed, since the fchmod branch needs S_ISREG.
  if (!S_ISREG(st.st_mode) && !S_ISSOCK(st.st_mode)) return refusal(path, "it is not a regular file");
  if (st.st_uid == ::geteuid() && (st.st_mode & 07777) != mode && S_ISREG(st.st_mode) &&
      (::fchmod(fd, static_cast<mode_t>(mode)) == 0 || errno == EROFS))
    return {};
  std::string why = not_private(st);
  return why.empty() ? why : refusal(path, why);
}

std::string check_private_path(const std::filesystem::path& path, unsigned mode) {
  struct stat st {};
  // Any lstat failure, a missing path included, counts as nothing there.
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISSOCK(st.st_mode)) {
    // Connecting needs write permission: only the owner counts.
    if (st.st_uid == ::geteuid()) return {};
    return refusal(path, "it belongs to another account (uid " + std::to_string(st.st_uid) + ")");
  }
  // lstat does not follow links, so a symlink lands here and is refused.
  if (!S_ISREG(st.st_mode)) return refusal(path, "it is not a regular file");
  // O_NONBLOCK keeps a FIFO swapped in after lstat from blocking the open, and check_private_file
  // tests the type again on the descriptor.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return refusal(path, std::strerror(errno));
  std::string why = check_private_file(fd, path, mode);
  ::close(fd);
  return why;
}

}  // namespace util
