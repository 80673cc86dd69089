/*
 * Runs paste requests on one worker thread that starts on the first send. send pushes an app
 * pointer under the mutex and wakes the worker. run pops one pointer at a time and pastes it
 * outside the lock. The destructor sets closed_, wakes the worker and joins it.
 */
#include "app/shortcuts/shortcut_state.hpp"

#include <cstdio>
#include <system_error>

#include "app/shortcuts/paste_queue.hpp"
#include "util/thread_name.hpp"

namespace app {

PasteRequests::~PasteRequests() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool PasteRequests::send(shell::App* app) {
  std::lock_guard lock(mutex_);
  // The thread is created at most once; if creating it throws, the request is not queued and the
  // caller gets false.
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] {
        util::name_this_thread("qv-paste");
        run();
      });
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "[quorvel] failed to start the paste worker: %s\n", e.what());
      return false;
    }
  }
  queue_.push_back(app);
  cv_.notify_one();
  return true;
}

void PasteRequests::run() {
  for (;;) {
    shell::App* app = nullptr;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return closed_ || !queue_.empty(); });
      // closed_ is checked before the queue, so requests still queued when the destructor runs are
      // never pasted.
      if (closed_) return;
      app = queue_.front();
      queue_.pop_front();
    }
    // The paste runs with the mutex released, so send can queue more requests while one paste is
    // in progress.
    try {
      paste_one_queued_item(*app);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[quorvel] paste failed: %s\n", e.what());
    }
  }
}

}  // namespace app
