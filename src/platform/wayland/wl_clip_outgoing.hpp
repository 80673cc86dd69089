#pragma once
// What we send to readers of our own selection: each reader's pipe written as it takes the
// bytes, never blocking the service thread; a reader that stops taking them for longer than
// the limit is dropped. Service thread only.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/wayland/wl_connection.hpp"

namespace platform::wayland {

class OutgoingTransfers {
 public:
  using Clock = Connection::Clock;
  OutgoingTransfers(Connection& connection, std::chrono::milliseconds reader_timeout)
      : connection_(connection), reader_timeout_(reader_timeout) {}
  ~OutgoingTransfers();
  OutgoingTransfers(const OutgoingTransfers&) = delete;
  OutgoingTransfers& operator=(const OutgoingTransfers&) = delete;

  // Takes fd (closed when done) and sends data through it.
  void start(int fd, std::shared_ptr<const std::vector<unsigned char>> data);
  void expire(Clock::time_point now);
  std::optional<Clock::time_point> deadline() const;

 private:
  struct Transfer {
    std::shared_ptr<const std::vector<unsigned char>> data;
    std::size_t offset = 0;
    Clock::time_point deadline;
  };
  void pump(int fd);
  void finish(int fd);

  Connection& connection_;
  std::chrono::milliseconds reader_timeout_;
  std::map<int, Transfer> transfers_;
};

}  // namespace platform::wayland
