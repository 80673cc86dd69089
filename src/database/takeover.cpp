#include "database/takeover.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace database {
namespace {

constexpr char SQLITE_HEADER[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                    'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool write_full(int fd, const char* buf, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = ::write(fd, buf + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// Only a file this user alone controls, checked on the open descriptor (no race with a swap).
bool trustworthy(int fd, struct stat& st) {
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  if (st.st_uid != ::geteuid()) return false;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
  char header[sizeof SQLITE_HEADER];
  return ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
         std::memcmp(header, SQLITE_HEADER, sizeof header) == 0;
}

// The same for a write-ahead log: its magic number, big-endian, ends in 2 or 3.
bool trustworthy_log(int fd, struct stat& st) {
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)))
    return false;
  unsigned char magic[4];
  return ::pread(fd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) && magic[0] == 0x37 &&
         magic[1] == 0x7f && magic[2] == 0x06 && (magic[3] == 0x82 || magic[3] == 0x83);
}

bool copy_fd(int from, int to) {
  char buf[1 << 16];
  for (;;) {
    ssize_t r = ::read(from, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    if (!write_full(to, buf, static_cast<std::size_t>(r))) return false;
  }
}

// Copies the open file to a temporary name beside `new_path` and links it there.
bool copy_into_place(int src, const struct stat& st, const std::filesystem::path& new_path) {
  std::string tmp = new_path.string() + ".part-XXXXXX";
  Fd dst(::mkostemp(tmp.data(), O_CLOEXEC));
  if (dst.get() < 0) return false;
  bool ok = copy_fd(src, dst.get()) && ::fchmod(dst.get(), st.st_mode & 0777) == 0 &&
            ::fsync(dst.get()) == 0;
  ok = ::close(dst.release()) == 0 && ok;
  // link() refuses to replace a file that appeared meanwhile.
  ok = ok && ::link(tmp.c_str(), new_path.c_str()) == 0;
  ::unlink(tmp.c_str());
  return ok;
}

}  // namespace

bool take_over_old_database(const std::filesystem::path& old_path, const std::filesystem::path& new_path) {
  struct stat st {};
  if (::lstat(new_path.c_str(), &st) == 0) return false;  // something is there already
  Fd src(::open(old_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (src.get() < 0 || !trustworthy(src.get(), st)) return false;
  // A store left by a program that wrote through a log holds its latest changes there: the
  // log comes along first, so the store never appears without it.
  const std::string old_log = old_path.string() + "-wal";
  const std::string new_log = new_path.string() + "-wal";
  Fd log(::open(old_log.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  struct stat log_st {}, existing {};
  if (log.get() >= 0 && trustworthy_log(log.get(), log_st) && ::lstat(new_log.c_str(), &existing) != 0 &&
      !copy_into_place(log.get(), log_st, new_log))
    return false;
  return copy_into_place(src.get(), st, new_path);
}

}  // namespace database
