#pragma once
// The clipboard watcher: one thread that polls the change count every 100 ms and turns new
// clipboard content into clips, passing over the program's own writes and repeats.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clipboard/capture_state.hpp"
#include "clipboard/image_data.hpp"
#include "clipboard/pasteboard_read.hpp"
#include "clipboard/reencode.hpp"
#include "clipboard/waiting_clips.hpp"
#include "database/db_state.hpp"
#include "platform/pasteboard.hpp"
#include "util/clock.hpp"
#include "util/result.hpp"
#include "util/wake_signal.hpp"

namespace clipboard {

// What a stored clip is announced to. The core fills it in; every call except
// announce_image runs with the DbState lock held, right after the insert.
class CaptureSinks {
 public:
  virtual ~CaptureSinks() = default;
  // A page event with a null payload to every window; must not block; failures ignored.
  virtual void emit(std::string_view event) = 0;
  // The notch island: a text clip was just inserted (its row id is the last insert id).
  virtual void announce_copy(database::DbLock& lock, const std::string& category, const std::string& text) = 0;
  // The notch island: a new image, before it is encoded and stored; the thumbnail it made.
  virtual std::optional<std::string> announce_image(const ClipboardImage& image) = 0;
  // The notch island: the image clip was just inserted.
  virtual void image_saved(database::DbLock& lock, const ClipboardImage& image,
                           const std::optional<std::string>& thumb) = 0;
  // The paste queue: append the text at the back.
  virtual void handle_new_copy(const std::string& text) = 0;
};

// Runs `work` on the one low-priority thread of capture's follow-up work, in call order.
void run_in_background(std::function<void()> work);

struct WatcherDeps {
  platform::Pasteboard& pasteboard;
  database::DbState db;
  CaptureSinks& sinks;
  util::Clock& clock;
  // The capture memories and flags the watcher shares with copy-back and the paste queue.
  CaptureState& capture;
  // HOME for the named-image search; the process environment by default.
  std::function<std::optional<std::string>()> home = home_from_environment;
  // Where work that follows a stored clip runs: re-encoding an image stored quickly.
  std::function<void(std::function<void()>)> background = run_in_background;
};

// Marks what is on the clipboard now as already seen, storing nothing. `home` is the HOME
// of the named-image search.
void absorb_current_clipboard(CaptureState& capture, platform::Pasteboard& pasteboard, util::Clock& clock,
                              const std::optional<std::string>& home);
void absorb_current_clipboard(CaptureState& capture, platform::Pasteboard& pasteboard, util::Clock& clock);

// Absorbing for a caller that must not wait on clipboard or file reads (the main thread,
// when capture resumes): marks the change count now, and the watcher reads and remembers
// the content on its next pass, unless the clipboard has changed by then.
void request_absorb(CaptureState& capture, platform::Pasteboard& pasteboard);

// True while an image-file-name text is within its 900 ms wait for the named image.
bool image_name_still_waiting(CaptureState& capture, const std::string& text, util::Clock& clock);

// Appends the text to the paste queue when universal paste is on (caller holds the lock).
void enqueue_universal_paste(database::DbLock& lock, CaptureSinks& sinks, const std::string& text);

// The watcher's loop, one pass at a time (the thread calls poll_once forever). Its 100 ms
// poll wait ends early when the clipboard reports a change made since the loop top.
class Watcher {
 public:
  explicit Watcher(WatcherDeps deps) : deps_(std::move(deps)) {}
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // What the thread does first: listen for the clipboard's change reports, absorb and
  // reset the empty-read memory.
  void start();
  // One pass from the loop top, including its waits.
  void poll_once();
  // start, then poll_once forever; a pass that throws is followed by the poll wait.
  [[noreturn]] void run();

 private:
  void run_cycle(std::uint32_t count, std::uint32_t seq);
  void poll_wait();
  void text_change(std::uint32_t count, bool fresh, const std::string& text, std::uint64_t last_hash,
                   const std::string& last_text);
  void image_change(std::uint32_t count, bool fresh, const std::optional<std::string>& text,
                    const ClipboardImage& image, std::uint64_t last_hash, const std::string& last_text);
  std::optional<std::string> home() const { return deps_.home ? deps_.home() : std::nullopt; }
  // Stores the clip after those waiting before it; false when it waits too.
  bool store_clip(database::DbLock& lock, const std::string& content, const std::string& category, bool quick);
  // Stores the waiting clips in order; false, with the failure, while any wait.
  bool store_waiting(database::DbLock& lock, std::string& error, int& code);
  // After a failed write: when to try again, the report, the pages' notice.
  void still_waiting(const std::string& error, int code);

  WatcherDeps deps_;
  // Set by the clipboard's change reports (on the platform's thread).
  std::shared_ptr<util::WakeSignal> wake_ = std::make_shared<util::WakeSignal>();
  std::uint32_t empty_reads_ = 0;
  std::uint32_t last_empty_count_ = 0;
  // Clips not yet stored, when to try again, and the failure last reported.
  WaitingClips waiting_;
  std::chrono::steady_clock::time_point next_try_{};
  std::string reported_failure_;
  // The image change last announced to the notch island, so a retry does not announce it again.
  struct Announced {
    std::uint32_t count;
    std::uint64_t hash;
    std::optional<std::string> thumb;
  };
  std::optional<Announced> announced_;
};

// Runs the watcher loop forever; never returns.
[[noreturn]] void watch_clipboard(WatcherDeps deps);

// Starts the watcher thread (detached); "failed to spawn thread" when it cannot be created.
util::Result<void> start_watcher(WatcherDeps deps);

}  // namespace clipboard
