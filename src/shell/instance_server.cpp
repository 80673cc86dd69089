#include "shell/instance_server.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "shell/instance_channel.hpp"

namespace shell::instance {
namespace {

using Clock = std::chrono::steady_clock;

// A connection still sending its request.
struct Pending {
  int fd;
  Clock::time_point deadline;
  std::string received;
};

// A connection whose request was handed over: closed when the last copy of its reply goes.
struct Answered {
  int fd;
  std::shared_ptr<std::atomic<std::size_t>> unanswered;
  bool replied = false;
  ~Answered() {
    close(fd);
    --*unanswered;
  }
};

bool same_user(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == getuid();
}

enum class Read { More, Line, Drop };

// Takes what has arrived; a line ends the request, an over-long one or the end drops it.
Read read_some(Pending& c) {
  char buf[kMaxRequest + 1];
  for (;;) {
    ssize_t n = read(c.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? Read::More : Read::Drop;
    if (n == 0) return Read::Drop;
    c.received.append(buf, std::size_t(n));
    if (auto end = c.received.find('\n'); end != std::string::npos) {
      if (end > kMaxRequest) return Read::Drop;
      c.received.resize(end);
      return Read::Line;
    }
    if (c.received.size() > kMaxRequest) return Read::Drop;
  }
}

}  // namespace

Server::Server(int listen_fd, Deliver deliver, ServerLimits limits)
    : listen_fd_(listen_fd), wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), deliver_(std::move(deliver)),
      limits_(limits), unanswered_(std::make_shared<std::atomic<std::size_t>>(0)) {
  thread_ = std::thread([this] { run(); });
}

Server::~Server() {
  const std::uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof one);
  thread_.join();
  close(wake_fd_);
  close(listen_fd_);
}

void Server::run() {
  std::deque<Pending> pending;  // oldest first: deadlines in accept order
  auto hand_over = [this](Pending& c) {
    ++*unanswered_;
    std::shared_ptr<Answered> answered(new Answered{c.fd, unanswered_});
    deliver_(std::move(c.received), [answered](const Reply& reply) {
      if (answered->replied) return;
      answered->replied = true;
      const std::string text = answer_line(reply);
      (void)!send(answered->fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    });
  };
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign({{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}});
    for (const auto& c : pending) fds.push_back({c.fd, POLLIN, 0});
    int timeout = -1;
    if (!pending.empty()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(pending.front().deadline - Clock::now());
      timeout = int(std::max<long long>(0, left.count()));
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;
    if (fds[0].revents) break;

    // Requests that came (or connections that ended), then the ones out of time.
    std::vector<bool> keep(pending.size(), true);
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (!fds[i + 2].revents) continue;
      switch (read_some(pending[i])) {
        case Read::More: break;
        case Read::Line: hand_over(pending[i]); keep[i] = false; break;
        case Read::Drop: close(pending[i].fd); keep[i] = false; break;
      }
    }
    const auto now = Clock::now();
    std::deque<Pending> still;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (!keep[i]) continue;
      if (pending[i].deadline <= now) close(pending[i].fd);
      else still.push_back(std::move(pending[i]));
    }
    pending.swap(still);

    if (!fds[1].revents) continue;
    for (;;) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        break;  // EAGAIN, or out of descriptors: the rest wait in the backlog
      }
      if (!same_user(fd)) {
        close(fd);
        continue;
      }
      Pending c{fd, Clock::now() + limits_.request_time, {}};
      // A client that wrote at once is served at once and never takes a place.
      if (Read r = read_some(c); r != Read::More) {
        if (r == Read::Line) hand_over(c);
        else close(fd);
        continue;
      }
      if (pending.size() + *unanswered_ >= limits_.max_connections) {
        if (pending.empty()) {
          close(fd);
          continue;
        }
        close(pending.front().fd);
        pending.pop_front();
      }
      pending.push_back(std::move(c));
    }
  }
  for (auto& c : pending) close(c.fd);
}

}  // namespace shell::instance
