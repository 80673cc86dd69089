#include "shell/gtk/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "util/private_dir.hpp"

namespace shell::gtk {
namespace {

constexpr char kPresent[] = "present\n";
constexpr char kDone[] = "ok\n";

bool make_address(const std::filesystem::path& path, sockaddr_un& addr) {
  const std::string s = path.string();
  if (s.size() >= sizeof(addr.sun_path)) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

void set_timeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Asks the instance behind `path` to present itself; true when it answered.
bool hand_over(const std::filesystem::path& path) {
  sockaddr_un addr;
  if (!make_address(path, addr)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  set_timeout(fd, 3);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      write(fd, kPresent, sizeof kPresent - 1) == ssize_t(sizeof kPresent - 1)) {
    char reply[8] = {};
    ok = read(fd, reply, sizeof reply - 1) > 0 && std::strcmp(reply, kDone) == 0;
  }
  close(fd);
  return ok;
}

}  // namespace

SingleInstance::Outcome SingleInstance::acquire(const std::filesystem::path& folder) {
  const auto lock_path = folder / "instance.lock";
  const auto socket_path = folder / "instance.sock";
  lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd_ < 0 && errno == ELOOP) {
    refusal_ = lock_path.string() + ": it is a link";
    return Outcome::Refused;
  }
  if (lock_fd_ < 0) return Outcome::First;  // cannot tell; start-up reports folder problems
  // Another account's lock must not make this start hand over (or wait) to it.
  if (refusal_ = util::check_private_file(lock_fd_, lock_path, 0600); !refusal_.empty()) {
    close(lock_fd_);
    lock_fd_ = -1;
    return Outcome::Refused;
  }
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    close(lock_fd_);
    lock_fd_ = -1;
    if (refusal_ = util::check_private_path(socket_path, 0600); !refusal_.empty()) return Outcome::Refused;
    // The holder may still be starting: give it a few seconds to listen.
    for (int attempt = 0; attempt < 30; ++attempt) {
      if (hand_over(socket_path)) return Outcome::HandedOver;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Outcome::Unanswered;
  }

  sockaddr_un addr;
  if (!make_address(socket_path, addr)) return Outcome::First;
  struct stat st;
  if (lstat(socket_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) unlink(socket_path.c_str());
  const mode_t umask_before = umask(0177);  // the socket is made 0600
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ >= 0 && (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                          ::listen(listen_fd_, 4) != 0)) {
    std::fprintf(stderr, "[quorvel] instance socket unavailable: %s\n", std::strerror(errno));
    close(listen_fd_);
    listen_fd_ = -1;
  }
  umask(umask_before);
  return Outcome::First;
}

void SingleInstance::listen(std::function<void()> present) {
  if (listen_fd_ < 0) return;
  present_ = std::move(present);
  g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](gint fd, GIOCondition, gpointer self) -> gboolean {
        int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return G_SOURCE_CONTINUE;
        set_timeout(client, 1);
        ucred peer{};
        socklen_t len = sizeof peer;
        char request[16] = {};
        if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid() &&
            read(client, request, sizeof request - 1) > 0 && std::strcmp(request, kPresent) == 0) {
          static_cast<SingleInstance*>(self)->present_();
          (void)!write(client, kDone, sizeof kDone - 1);
        }
        close(client);
        return G_SOURCE_CONTINUE;
      },
      this);
}

}  // namespace shell::gtk
