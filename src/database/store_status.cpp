/*
 * Holds one StoreNotice under its own mutex. Each setter snapshots the old notice and applies its
 * change, then calls changed. changed fires the listener only when the notice differs, and outside
 * the lock.
 */
#include "database/store_status.hpp"

#include <utility>

namespace database {

StoreNotice StoreStatus::get() const {
  std::lock_guard lock(mutex_);
  return notice_;
}

bool StoreStatus::read_only() const {
  std::lock_guard lock(mutex_);
  return notice_.read_only.has_value();
}

void StoreStatus::set_read_only(std::optional<std::string> reason) {
  StoreNotice before;
  {
    std::lock_guard lock(mutex_);
    before = notice_;
    notice_.read_only = std::move(reason);
  }
  changed(std::move(before));
}

void StoreStatus::set_waiting(std::size_t waiting, std::size_t dropped, std::string reason) {
  StoreNotice before;
  {
    std::lock_guard lock(mutex_);
    before = notice_;
    notice_.waiting = waiting;
    notice_.dropped = dropped;
    // The reason is cleared once nothing waits, so notices with no waiting clips compare equal
    // whatever the last failure said.
    notice_.waiting_reason = waiting > 0 ? std::move(reason) : std::string();
  }
  changed(std::move(before));
}

void StoreStatus::on_change(std::function<void(const StoreNotice&)> listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

void StoreStatus::changed(StoreNotice before) {
  StoreNotice now;
  std::function<void(const StoreNotice&)> listener;
  {
    std::lock_guard lock(mutex_);
    if (notice_ == before) return;
    now = notice_;
    // The listener is copied under the lock, so on_change can replace it while this call runs.
    listener = listener_;
  }
  if (listener) listener(now);
}

}  // namespace database
