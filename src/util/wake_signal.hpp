#pragma once
// A wake-up that one thread sends and another waits for with a time limit. A wake sent while
// nobody waits is kept (once) for the next wait, so none is lost between two waits.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace util {

class WakeSignal {
 public:
  void notify() {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
    }
    wake_.notify_all();
  }
  // Takes a pending wake without waiting: true when there was one.
  bool take() {
    std::lock_guard lock(mutex_);
    const bool was = pending_;
    pending_ = false;
    return was;
  }
  // Waits until a wake comes or `limit` has passed; true when woken (the wake is taken).
  bool wait_for(std::chrono::nanoseconds limit) {
    std::unique_lock lock(mutex_);
    const bool woken = wake_.wait_for(lock, limit, [this] { return pending_; });
    pending_ = false;
    return woken;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
};

}  // namespace util
