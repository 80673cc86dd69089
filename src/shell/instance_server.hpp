#pragma once
// Serves the instance channel (shell/instance_channel.hpp) on a thread of its own: every
// socket is non-blocking, a client has a short time to send its whole request line or is
// dropped, and only so many connections are open at once (a newcomer pushes out the oldest
// one still sending). No client, slow or idle, holds up another one or the caller's thread.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "shell/instance_channel.hpp"

namespace shell::instance {

struct ServerLimits {
  std::chrono::milliseconds request_time{1000};  // from accept to the request's newline
  std::size_t max_connections = 32;              // open at once, those awaiting answers included
};

// Answers one request and closes its connection. Any thread, at most once; a responder
// dropped uncalled closes the connection unanswered.
using Respond = std::function<void(const Reply& reply)>;
// Gets each whole request of a peer of the same user, on the server's thread; it must not
// block (the desktop posts the request to its main loop and replies from there).
using Deliver = std::function<void(std::string request, Respond respond)>;

class Server {
 public:
  // Takes over `listen_fd` (from listen_at) and starts serving it.
  Server(int listen_fd, Deliver deliver, ServerLimits limits = {});
  // Stops the thread and closes every connection not yet handed to `deliver`.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

 private:
  void run();

  int listen_fd_;
  int wake_fd_;
  Deliver deliver_;
  ServerLimits limits_;
  std::shared_ptr<std::atomic<std::size_t>> unanswered_;  // handed over, not yet replied to
  std::thread thread_;
};

}  // namespace shell::instance
