#pragma once
// The capture memories and flags. Each memory is one value behind its own mutex, taken
// only inside get/set/exchange, so no code can hold two of them at once.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/pasteboard.hpp"
#include "util/clock.hpp"

namespace clipboard {

template <class T>
class Memory {
 public:
  explicit Memory(T initial) : value_(std::move(initial)) {}
  Memory(const Memory&) = delete;
  Memory& operator=(const Memory&) = delete;

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  T exchange(T value) {
    std::lock_guard lock(mutex_);
    std::swap(value_, value);
    return value;
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

using SteadyTime = std::chrono::steady_clock::time_point;

// Time since a save-time memory's instant (10 s when it was never set).
std::chrono::nanoseconds elapsed_since(const std::optional<SteadyTime>& instant, SteadyTime now);

// The capture memories and flags shared by the watcher, copy-back, the paste queue and the
// notch. The app holds one; whoever needs it is handed it.
class CaptureState {
 public:
  CaptureState() = default;
  CaptureState(const CaptureState&) = delete;
  CaptureState& operator=(const CaptureState&) = delete;

  // Change count last treated as handled.
  Memory<std::uint32_t> LAST_WATCHER_SEQ{0};
  // Change count at the last clip deletion.
  Memory<std::uint32_t> DELETED_AT_SEQ{0};
  // Text of the last handled change; empty after a change without text.
  Memory<std::string> LAST_WATCHER_TEXT{""};
  // Fingerprint of the last handled change's image; 0 means none.
  Memory<std::uint64_t> LAST_WATCHER_IMG_HASH{0};
  // Text (or image data URL) the program itself last put on the clipboard.
  Memory<std::string> LAST_COPIED_BY_APP{""};
  // Fingerprint of the image the program itself last put on the clipboard.
  Memory<std::optional<std::uint64_t>> LAST_COPIED_IMAGE_HASH{std::nullopt};
  // Fingerprint of the image on the clipboard at the last clip deletion.
  Memory<std::optional<std::uint64_t>> LAST_DELETED_HASH{std::nullopt};
  // Last text clip stored or own text passed over; none reads as 10 s before the first use.
  Memory<std::optional<SteadyTime>> LAST_TEXT_SAVE_TIME{std::nullopt};
  // Last image clip stored; none as above.
  Memory<std::optional<SteadyTime>> LAST_IMG_SAVE_TIME{std::nullopt};
  // Start of the current wait for an image behind an image-file-name text.
  Memory<std::optional<SteadyTime>> IMAGE_NAME_WAIT_START{std::nullopt};

  // Capture paused: changes are recorded as seen, never read.
  std::atomic<bool> CLIPBOARD_PAUSED{false};
  // The program is writing the clipboard for a copy back; the watcher stands aside.
  std::atomic<bool> PASTE_IN_PROGRESS{false};
  // A queued paste is writing the clipboard and pasting; the watcher stands aside.
  std::atomic<bool> QUEUE_PASTE_ACTIVE{false};
  // Change count at which resuming asked the watcher to absorb the clipboard; -1 for none.
  std::atomic<std::int64_t> ABSORB_REQUESTED_AT{-1};

  // Stores a change count in LAST_WATCHER_SEQ; 0 is ignored.
  void mark_seq_seen(std::uint32_t count);

  // After all clips are cleared: forget the last handled content and the own-copy marks.
  void reset_recent_state();

  // At a clip deletion: the change count, and the fingerprint of the image then on the
  // clipboard (unchanged when there is none).
  void remember_deleted_clipboard(platform::Pasteboard& pasteboard);
};

}  // namespace clipboard
