#pragma once
// What the pages are told about the store: whether it can be written, and how many captured
// clips wait in memory for a write to succeed again.
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace database {

struct StoreNotice {
  // Why the store is open read-only (capture and changes are off); none while writable.
  std::optional<std::string> read_only;
  // Captured clips not yet written, oldest first, and how many were let go past the bound.
  std::size_t waiting = 0;
  std::size_t dropped = 0;
  // Why the last write failed, while any wait.
  std::string waiting_reason;

  bool operator==(const StoreNotice&) const = default;
};

// One per DbState; its own mutex, so it is read and changed without the connection's lock.
// The listener runs on the changing thread, with no lock held, and must not block.
class StoreStatus {
 public:
  StoreNotice get() const;
  bool read_only() const;
  void set_read_only(std::optional<std::string> reason);
  void set_waiting(std::size_t waiting, std::size_t dropped, std::string reason);
  void on_change(std::function<void(const StoreNotice&)> listener);

 private:
  void changed(StoreNotice before);
  mutable std::mutex mutex_;
  StoreNotice notice_;
  std::function<void(const StoreNotice&)> listener_;
};

}  // namespace database
