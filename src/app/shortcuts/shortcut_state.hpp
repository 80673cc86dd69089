#pragma once
// Process-wide values of the shortcuts and the paste queue, kept in the app's state store.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/windows/window_state.hpp"
#include "shell/shell.hpp"

namespace app {

// An unbounded channel of paste requests served by one worker thread.
class PasteRequests {
 public:
  ~PasteRequests();
  // Starts the worker on first use; false when the thread cannot be started.
  bool send(shell::App* app);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<shell::App*> queue_;
  bool closed_ = false;
  std::thread worker_;
};

struct ShortcutState {
  std::atomic<std::int64_t> last_shortcut_at{kNever};     // steady ms, accepted popup presses
  std::atomic<std::int64_t> last_paste_hotkey_at{kNever};  // steady ms, every queue press

  std::mutex queue_mutex;  // PASTE_QUEUE
  std::deque<std::string> queue;

  std::mutex paste_mutex;  // PASTE_MUTEX: one queued paste at a time
  PasteRequests requests;  // PASTE_REQUESTS

  // What the last registration pass met (main thread only): the desktop's refusal of each
  // shortcut, empty when it was registered; the queue's is none while universal paste is off.
  std::string popup_refusal;
  std::optional<std::string> queue_refusal;
};

inline ShortcutState& shortcut_state(shell::App& app) { return state_of<ShortcutState>(app); }

}  // namespace app
