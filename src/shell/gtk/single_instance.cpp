/*
 * Decides at start-up whether this process is the first instance for a data folder, using an
 * exclusive flock on a lock file that it keeps open. A start that fails to get the lock checks who
 * owns the socket, then sends its request repeatedly for about three seconds and maps each channel
 * answer to an Outcome. The winner opens the listening socket during acquire. listen later passes
 * that descriptor to a Server, whose requests are answered on the GLib main thread.
 */
#include "shell/gtk/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "shell/gtk/main_thread.hpp"
#include "shell/instance_channel.hpp"
#include "shell/instance_server.hpp"
#include "util/private_dir.hpp"

namespace shell::gtk {

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::acquire(const std::filesystem::path& folder, std::string_view request) {
  const auto lock_path = folder / "instance.lock";
  const auto socket_path = instance::socket_path(folder, std::getenv("XDG_RUNTIME_DIR"));
  // O_NOFOLLOW makes open fail with ELOOP on a symbolic link, so a link is refused instead of
  // followed.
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
  // LOCK_NB makes a lock held elsewhere fail at once instead of blocking. On success the
  // descriptor stays open in lock_fd_, which keeps the lock held.
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    close(lock_fd_);
    lock_fd_ = -1;
    if (refusal_ = util::check_private_path(socket_path, 0600); !refusal_.empty()) return Outcome::Refused;
    // The holder may still be starting: give it a few seconds to listen.
    for (int attempt = 0; attempt < 30; ++attempt) {
      switch (instance::send_request(socket_path, request, &declined_)) {
        case instance::Answer::Done:
          return Outcome::HandedOver;
        case instance::Answer::Unknown:
          return Outcome::Unknown;
        case instance::Answer::Refused:
          return Outcome::Declined;
        case instance::Answer::NoAnswer:
          // No answer yet: the loop falls through to the pause and sends again.
          break;
        case instance::Answer::Lost:  // sent again, a toggle would undo itself
          return Outcome::Unanswered;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Outcome::Unanswered;
  }
  std::string error;
  listen_fd_ = instance::listen_at(socket_path, error);
  // A socket that cannot be opened still yields First: this instance runs but cannot receive
  // requests from later starts, and listen then does nothing.
  if (listen_fd_ < 0) std::fprintf(stderr, "[quorvel] instance socket unavailable: %s\n", error.c_str());
  return Outcome::First;
}

void SingleInstance::listen(std::function<instance::Reply(std::string_view)> handle) {
  if (listen_fd_ < 0) return;
  handle_ = std::move(handle);
  server_ = std::make_unique<instance::Server>(listen_fd_, [this](std::string request, instance::Respond respond) {
    // The server's thread only queues the request. handle_ and respond both run on the main
    // thread.
    MainThread::post([this, request = std::move(request), respond = std::move(respond)] { respond(handle_(request)); });
  });
  // Cleared so that a second call to listen returns at once.
  listen_fd_ = -1;  // the server's now
}

}  // namespace shell::gtk
