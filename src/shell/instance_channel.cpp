/*
 * Provides the socket side of the single-instance channel: the path of the socket, a client that
 * sends one line and reads one answer line, and the listening socket. Address lets both the client
 * and the listener reach a path longer than sun_path. An answer is read up to kMaxAnswer bytes and
 * matched against kDone, kUnknown and kRefused; a delivered request that gets no readable answer
 * is reported as Lost.
 */
#include "shell/instance_channel.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <span>

#include "util/siphash.hpp"

namespace shell::instance {
namespace {

// The longest answer line before its newline: the 9-byte refusal prefix plus a 400-byte reason,
// 409 bytes.
constexpr std::size_t kMaxAnswer = kRefused.size() + kMaxReason;

// A socket address for `path`. A path too long for sun_path is reached through an open
// descriptor of its folder (/proc/self/fd/N/name), so a deep data folder still works.
class Address {
 public:
  explicit Address(const std::filesystem::path& path) {
    std::memset(&addr_, 0, sizeof addr_);
    addr_.sun_family = AF_UNIX;
    std::string text = path.string();
    if (text.size() >= sizeof(addr_.sun_path)) {
      // O_PATH opens the folder only to name it through /proc, so no read permission on it is
      // needed.
      dir_fd_ = open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      // valid_ stays false, so callers report NoAnswer or an error.
      if (dir_fd_ < 0) return;
      text = "/proc/self/fd/" + std::to_string(dir_fd_) + "/" + path.filename().string();
      if (text.size() >= sizeof(addr_.sun_path)) return;
    }
    // The size checks above leave room for the terminating NUL copied here.
    std::memcpy(addr_.sun_path, text.c_str(), text.size() + 1);
    valid_ = true;
  }
  ~Address() {
    if (dir_fd_ >= 0) close(dir_fd_);
  }
  Address(const Address&) = delete;
  Address& operator=(const Address&) = delete;

  bool valid() const { return valid_; }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
  socklen_t size() const { return sizeof addr_; }

 private:
  sockaddr_un addr_;
  int dir_fd_ = -1;
  bool valid_ = false;
};

void set_timeout(int fd, int seconds) {
  // Both limits bound the blocking connect, write and read of send_request, so an instance that
  // hangs yields Lost after 3 seconds instead of blocking the caller.
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool private_folder(const char* dir) {
  if (!dir || dir[0] != '/') return false;
  struct stat st;
  // lstat makes a symlink fail S_ISDIR; the folder must also belong to this user and have no group
  // or other write bits (022).
  return lstat(dir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 022) == 0;
}

bool write_all(int fd, std::string_view text) {
  // A single write call; a short write counts as a failure.
  return write(fd, text.data(), text.size()) == ssize_t(text.size());
}

// Reads one line of at most `max` bytes, without its newline; false when none came.
bool read_line(int fd, std::string& line, std::size_t max) {
  char buf[kMaxAnswer + 1];
  // The line and its newline must fit in `room`; bytes after the newline in the same read are
  // thrown away, and a full buffer with no newline is a failure.
  const std::size_t room = std::min(max, kMaxAnswer) + 1;
  std::size_t have = 0;
  while (have < room) {
    ssize_t n = read(fd, buf + have, room - have);
    if (n <= 0) return false;
    have += std::size_t(n);
    if (auto* end = static_cast<char*>(std::memchr(buf, '\n', have))) {
      line.assign(buf, std::size_t(end - buf));
      return true;
    }
  }
  return false;
}

}  // namespace

std::filesystem::path socket_path(const std::filesystem::path& data_folder, const char* runtime_dir) {
  // A relative, foreign, symlinked or writable runtime folder falls back to the data folder.
  if (!private_folder(runtime_dir)) return data_folder / "instance.sock";
  // Normalizing first makes "a/./b" and "a/b" hash to the same socket name.
  const std::string key = data_folder.lexically_normal().string();
  util::SipHasher13 hasher;
  hasher.update(std::span(reinterpret_cast<const unsigned char*>(key.data()), key.size()));
  char name[40];
  // The prefix, 16 hex digits of the 64-bit hash and ".sock" make 29 characters, within the
  // 40-byte buffer.
  std::snprintf(name, sizeof name, "quorvel-%016" PRIx64 ".sock", hasher.finish());
  return std::filesystem::path(runtime_dir) / name;
}

// The answer line for a reply: a reason is cut to one line of kMaxReason bytes.
std::string answer_line(const Reply& reply) {
  if (reply.answer == Answer::Done) return std::string(kDone);
  // NoAnswer and Lost are answered as unknown.
  if (reply.answer != Answer::Refused) return std::string(kUnknown);
  // With no newline, find gives npos and the cut is kMaxReason; "busy\nlater" becomes "busy".
  std::string reason = reply.reason.substr(0, std::min(reply.reason.find('\n'), kMaxReason));
  return std::string(kRefused) + reason + "\n";
}

Answer send_request(const std::filesystem::path& path, std::string_view request, std::string* reason) {
  Address addr(path);
  if (!addr.valid()) return Answer::NoAnswer;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Answer::NoAnswer;
  set_timeout(fd, 3);
  Answer answer = Answer::NoAnswer;
  std::string line;
  if (connect(fd, addr.get(), addr.size()) == 0 && write_all(fd, std::string(request) + "\n")) {
    // Once the request is written it may be carried out, so a missing or unreadable answer is
    // Lost.
    answer = Answer::Lost;
    if (read_line(fd, line, kMaxAnswer)) {
      // read_line strips the newline, so it is added back before comparing with the constants.
      if (line + "\n" == kDone) {
        answer = Answer::Done;
      } else if (line + "\n" == kUnknown) {
        answer = Answer::Unknown;
      } else if (line.starts_with(kRefused)) {
        answer = Answer::Refused;
        if (reason) *reason = line.substr(kRefused.size());
      }
    }
  }
  close(fd);
  return answer;
}

int listen_at(const std::filesystem::path& path, std::string& error) {
  Address addr(path);
  if (!addr.valid()) {
    error = "no address for " + path.string();
    return -1;
  }
  struct stat st;
  // Only a socket owned by this user is removed; any other file stays, and bind then fails.
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid()) unlink(path.c_str());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  // Only the user may connect, whatever the umask.
  const mode_t old_mask = umask(077);
  // Under umask 077 the socket file is created without group or other permissions.
  const bool bound = bind(fd, addr.get(), addr.size()) == 0;
  umask(old_mask);
  if (!bound || ::listen(fd, SOMAXCONN) != 0) {
    error = std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace shell::instance
