/*
 * Sends our selection's bytes to readers through their pipes. Each transfer is kept by descriptor
 * with the shared bytes, an offset and a deadline. `start` makes the pipe non-blocking and writes
 * what fits. It registers a `POLLOUT` watch that re-enters `pump` only if bytes remain. `pump`
 * ends the transfer on completion or error. `expire` drops transfers idle past their deadline, and
 * `deadline` gives the earliest one so the loop knows when to wake.
 */
#include "platform/wayland/wl_clip_outgoing.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform::wayland {

OutgoingTransfers::~OutgoingTransfers() {
  for (const auto& [fd, transfer] : transfers_) close(fd);
}

void OutgoingTransfers::start(int fd, std::shared_ptr<const std::vector<unsigned char>> data) {
  const int flags = fcntl(fd, F_GETFL);
  // `start` owns `fd`, so it is closed here when it cannot be made non-blocking.
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
    close(fd);
    return;
  }
  transfers_[fd] = Transfer{std::move(data), 0, Clock::now() + reader_timeout_};
  pump(fd);
  // `pump` may already have finished and erased the transfer (small data, gone reader), so the
  // watch is added only if it is still pending.
  if (transfers_.count(fd) != 0) connection_.watch(fd, POLLOUT, [this, fd](short) { pump(fd); });
}

void OutgoingTransfers::pump(int fd) {
  auto it = transfers_.find(fd);
  if (it == transfers_.end()) return;
  Transfer& t = it->second;
  const auto& bytes = *t.data;
  while (t.offset < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + t.offset, bytes.size() - t.offset);
    if (n > 0) {
      t.offset += static_cast<std::size_t>(n);
      // The deadline measures idleness, not total time: every successful write restarts it.
      t.deadline = Clock::now() + reader_timeout_;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;  // the watch calls again when the pipe has room
    if (n < 0 && errno == EPIPE) {
      // The reader went away; the signal this raised is blocked on this thread: take it.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      const timespec now{0, 0};
      (void)sigtimedwait(&pipe_signal, nullptr, &now);
    }
    // A zero-byte write or any other error also ends the transfer.
    break;
  }
  finish(fd);
}

void OutgoingTransfers::finish(int fd) {
  connection_.unwatch(fd);
  transfers_.erase(fd);
  close(fd);
}

void OutgoingTransfers::expire(Clock::time_point now) {
  // Collected first because `finish` erases from the map being walked.
  std::vector<int> late;
  for (const auto& [fd, t] : transfers_) {
    if (t.deadline <= now) late.push_back(fd);
  }
  for (const int fd : late) finish(fd);
}

std::optional<OutgoingTransfers::Clock::time_point> OutgoingTransfers::deadline() const {
  std::optional<Clock::time_point> due;
  for (const auto& [fd, t] : transfers_) {
    if (!due || t.deadline < *due) due = t.deadline;
  }
  return due;
}

}  // namespace platform::wayland
