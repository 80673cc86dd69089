#include "clipboard/watcher.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "clipboard/capture_state.hpp"
#include "clipboard/classify.hpp"
#include "database/clips.hpp"
#include "database/settings.hpp"
#include "database/wal.hpp"
#include "util/image_codec.hpp"
#include "util/thread_name.hpp"

namespace clipboard {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPollWait(100);
constexpr milliseconds kNoHandleWait(80);
constexpr milliseconds kEmptyReadWait(40);
constexpr milliseconds kLateImageWait(30);
constexpr milliseconds kEncodeFailureWait(50);
constexpr milliseconds kImageNameWait(900);
constexpr std::chrono::seconds kRepeatWindow(1);
constexpr std::chrono::seconds kInsertRetryWait(1);
constexpr std::uint32_t kEmptyReadsBeforeGivingUp = 4;
constexpr std::array<milliseconds, 4> kAbsorbOpenWaits = {milliseconds(20), milliseconds(35), milliseconds(50),
                                                          milliseconds(65)};

void record_count_while_paused(CaptureState& capture, platform::Pasteboard& pb) {
  capture.mark_seq_seen(read_change_count(pb));
}

// Follow-up work of capture, one job at a time on a thread that yields to everything else
// (the encoder's threads inherit its priority).
struct Background {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool started = false;

  [[noreturn]] void run() {
    util::name_this_thread("qv-capture-bg");
    (void)setpriority(PRIO_PROCESS, 0, 10);  // this thread only, on Linux
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return !jobs.empty(); });
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      try {
        job();
      } catch (...) {
        // A job that fails (out of memory, say) leaves its clip as it was.
      }
    }
  }
};

Background& background() {
  static auto* instance = new Background;  // lives as long as its thread
  return *instance;
}

}  // namespace

void run_in_background(std::function<void()> work) {
  Background& bg = background();
  std::lock_guard lock(bg.mutex);
  if (!bg.started) {
    std::thread([&bg] { bg.run(); }).detach();  // throws, and the caller's cycle fails, when it cannot start
    bg.started = true;
  }
  bg.jobs.push_back(std::move(work));
  bg.wake.notify_one();
}

void absorb_current_clipboard(CaptureState& capture, platform::Pasteboard& pasteboard, util::Clock& clock) {
  absorb_current_clipboard(capture, pasteboard, clock, home_from_environment());
}

void request_absorb(CaptureState& capture, platform::Pasteboard& pasteboard) {
  const std::uint32_t count = read_change_count(pasteboard);
  capture.mark_seq_seen(count);
  capture.ABSORB_REQUESTED_AT.store(count);
}

void absorb_current_clipboard(CaptureState& capture, platform::Pasteboard& pasteboard, util::Clock& clock,
                              const std::optional<std::string>& home) {
  capture.mark_seq_seen(read_change_count(pasteboard));
  auto handle = open_clipboard(pasteboard, clock);
  for (std::size_t i = 0; !handle && i < kAbsorbOpenWaits.size(); ++i) {
    clock.sleep_for(kAbsorbOpenWaits[i]);
    handle = open_clipboard(pasteboard, clock);
  }
  if (!handle) {
    clock.sleep_for(kNoHandleWait);
    return;
  }
  // Secret content is neither read nor remembered.
  if (!pasteboard.content_is_secret()) {
    const auto text = read_clipboard_text(*handle);
    if (text) capture.LAST_WATCHER_TEXT.set(*text);
    if (auto image = read_clipboard_image(*handle, home, text)) {
      capture.LAST_WATCHER_IMG_HASH.set(calculate_hash(image->bytes));
    }
  }
  capture.mark_seq_seen(read_change_count(pasteboard));
}

bool image_name_still_waiting(CaptureState& capture, const std::string& text, util::Clock& clock) {
  if (!looks_like_image_name(text)) {
    capture.IMAGE_NAME_WAIT_START.set(std::nullopt);
    return false;
  }
  const SteadyTime now = clock.steady_now();
  auto start = capture.IMAGE_NAME_WAIT_START.get();
  if (!start) {
    start = now;
    capture.IMAGE_NAME_WAIT_START.set(now);
  }
  return now - *start < kImageNameWait;
}

void enqueue_universal_paste(database::DbLock& lock, CaptureSinks& sinks, const std::string& text) {
  if (looks_like_image_name(text) || is_image_data_url(text)) return;
  if (database::get_setting(lock, "universal_paste") != std::optional<std::string>("true")) return;
  sinks.handle_new_copy(text);
  sinks.emit("queue-updated");
}

Watcher::~Watcher() { deps_.pasteboard.set_change_callback({}); }

void Watcher::start() {
  // Clips left waiting by the last run are stored first, in order, as soon as writes work.
  std::filesystem::path data_dir;
  {
    auto lock = deps_.db.lock();
    data_dir = lock.connection().origin().data_dir;
  }
  if (!data_dir.empty()) waiting_.keep_in(data_dir / WAITING_FILE_NAME);
  deps_.pasteboard.set_change_callback([wake = wake_] { wake->notify(); });
  absorb_current_clipboard(deps_.capture, deps_.pasteboard, deps_.clock, home());
  empty_reads_ = 0;
  last_empty_count_ = 0;
}

void Watcher::poll_wait() {
  // A change reported meanwhile ends the wait: the loop top reads it at once.
  deps_.clock.sleep_unless_woken(*wake_, kPollWait);
  empty_reads_ = 0;
}

void Watcher::poll_once() {
  // Changes until now are seen by this pass; only later ones shorten its wait.
  (void)wake_->take();
  if (deps_.capture.PASTE_IN_PROGRESS.load() || deps_.capture.QUEUE_PASTE_ACTIVE.load()) {
    if (deps_.capture.CLIPBOARD_PAUSED.load()) record_count_while_paused(deps_.capture, deps_.pasteboard);
    poll_wait();
    return;
  }
  // A store open read-only takes no clips: changes are recorded as seen, as while paused.
  if (deps_.capture.CLIPBOARD_PAUSED.load() || deps_.db.status().read_only()) {
    record_count_while_paused(deps_.capture, deps_.pasteboard);
    poll_wait();
    return;
  }
  if (!waiting_.empty() && deps_.clock.steady_now() >= next_try_) {
    auto lock = deps_.db.lock();
    std::string error;
    int code = 0;
    if (!store_waiting(lock, error, code)) still_waiting(error, code);
  }
  if (const std::int64_t at = deps_.capture.ABSORB_REQUESTED_AT.exchange(-1); at >= 0) {
    // A change made since the request is new content, judged by a cycle as usual.
    if (read_change_count(deps_.pasteboard) == at)
      absorb_current_clipboard(deps_.capture, deps_.pasteboard, deps_.clock, home());
  }
  const std::uint32_t count = read_change_count(deps_.pasteboard);
  const std::uint32_t seq = deps_.capture.LAST_WATCHER_SEQ.get();
  if (count != 0 && count == seq) {
    poll_wait();
    return;
  }
  run_cycle(count, seq);
}

bool Watcher::store_waiting(database::DbLock& lock, std::string& error, int& code) {
  if (waiting_.empty()) return true;
  bool any = false;
  std::vector<std::pair<std::int64_t, std::string>> quick;
  const bool all = waiting_.store(
      lock,
      [&](std::int64_t id, WaitingClip& clip) {
        any = true;
        if (clip.quick) quick.emplace_back(id, std::move(clip.content));
      },
      error, code);
  if (any) deps_.sinks.emit("clips-changed");
  if (deps_.background) {
    for (auto& [id, content] : quick)
      deps_.background([db = deps_.db, id = id, stored = std::move(content)] { reencode_image_clip(db, id, stored); });
  }
  if (all) {
    std::fprintf(stderr, "[quorvel] the clips that waited are stored\n");
    waiting_.reset_dropped();
    reported_failure_.clear();
    deps_.db.status().set_waiting(0, 0, "");
  }
  return all;
}

void Watcher::still_waiting(const std::string& error, int code) {
  next_try_ = deps_.clock.steady_now() + kInsertRetryWait;
  const std::string reason = database::is_write_fault(code) ? database::fault_reason(code) : error;
  if (reason != reported_failure_) {
    std::fprintf(stderr, "[quorvel] clips wait in memory to be stored: %s\n", error.c_str());
    reported_failure_ = reason;
  }
  deps_.db.status().set_waiting(waiting_.size(), waiting_.dropped(), reason);
}

bool Watcher::store_clip(database::DbLock& lock, const std::string& content, const std::string& category,
                         bool quick) {
  std::string error;
  int code = 0;
  if (store_waiting(lock, error, code)) {
    auto saved = database::save_clip(lock, content, category);
    if (saved) return true;
    error = saved.error();
    code = database::last_error_code(lock);
  }
  waiting_.push(WaitingClip{content, category, quick});
  still_waiting(error, code);
  return false;
}

void Watcher::run_cycle(std::uint32_t count, std::uint32_t seq) {
  const std::uint32_t deleted_at = deps_.capture.DELETED_AT_SEQ.get();
  auto handle = open_clipboard(deps_.pasteboard, deps_.clock);
  if (!handle) {
    deps_.clock.sleep_for(kNoHandleWait);
    return;
  }
  std::optional<std::string> text;
  std::optional<ClipboardImage> image;
  std::string refused;
  // Content its owner marks as secret is passed over like content that cannot be read.
  const bool secret = deps_.pasteboard.content_is_secret();
  if (!secret) {
    text = read_clipboard_text(*handle);
    image = read_clipboard_image(*handle, home(), text, &refused);
  }
  const std::uint64_t last_hash = deps_.capture.LAST_WATCHER_IMG_HASH.get();
  const std::string last_text = deps_.capture.LAST_WATCHER_TEXT.get();
  const bool fresh = count != 0 && count != seq && (deleted_at != 0 ? count != deleted_at : seq != 0);

  if (!text && !image) {
    if (count == last_empty_count_) {
      if (empty_reads_ < std::numeric_limits<std::uint32_t>::max()) ++empty_reads_;
    } else {
      empty_reads_ = 1;
    }
    last_empty_count_ = count;
    if (empty_reads_ < kEmptyReadsBeforeGivingUp) {
      deps_.clock.sleep_for(kEmptyReadWait);
      return;
    }
    if (!secret) {
      if (refused.empty()) refused = describe_unstorable(deps_.pasteboard);
      if (!refused.empty()) std::fprintf(stderr, "[quorvel] a copy was not stored: %s\n", refused.c_str());
    }
    deps_.capture.mark_seq_seen(count);
  } else if (image) {
    image_change(count, fresh, text, *image, last_hash, last_text);
    // The image and its PNG are gone by now; their pages go back to the system.
    image.reset();
    util::release_freed_memory();
  } else {
    text_change(count, fresh, *text, last_hash, last_text);
  }
  poll_wait();
}

void Watcher::text_change(std::uint32_t count, bool fresh, const std::string& text, std::uint64_t last_hash,
                          const std::string& last_text) {
  if (last_hash != 0) {
    // The last change carried an image: it may still be arriving behind this text.
    deps_.clock.sleep_for(kLateImageWait);
    auto second = open_clipboard(deps_.pasteboard, deps_.clock);
    if (!second || read_clipboard_image(*second, home(), text)) return;
  }
  if (image_name_still_waiting(deps_.capture, text, deps_.clock)) return;

  const std::string own = deps_.capture.LAST_COPIED_BY_APP.get();
  const auto elapsed = elapsed_since(deps_.capture.LAST_TEXT_SAVE_TIME.get(), deps_.clock.steady_now());
  if (text == own || (text == last_text && (!fresh || elapsed <= kRepeatWindow))) {
    if (text == own) {
      deps_.capture.LAST_COPIED_BY_APP.set("");
      deps_.capture.LAST_TEXT_SAVE_TIME.set(deps_.clock.steady_now());
    }
    deps_.capture.LAST_WATCHER_TEXT.set(text);
    deps_.capture.LAST_WATCHER_IMG_HASH.set(0);
    deps_.capture.mark_seq_seen(count);
    return;
  }

  const std::string category = detect_category(text);
  auto lock = deps_.db.lock();
  // A clip that waits to be stored counts as handled: the clipboard moves on.
  const bool stored = store_clip(lock, text, category, false);
  deps_.capture.LAST_WATCHER_TEXT.set(text);
  deps_.capture.LAST_WATCHER_IMG_HASH.set(0);
  deps_.capture.LAST_TEXT_SAVE_TIME.set(deps_.clock.steady_now());
  deps_.capture.mark_seq_seen(count);
  deps_.capture.LAST_COPIED_BY_APP.set("");
  deps_.capture.LAST_DELETED_HASH.set(std::nullopt);
  if (stored) {
    deps_.sinks.emit("clips-changed");
    deps_.sinks.announce_copy(lock, category, text);
  }
  enqueue_universal_paste(lock, deps_.sinks, text);
}

void Watcher::image_change(std::uint32_t count, bool fresh, const std::optional<std::string>& text,
                           const ClipboardImage& image, std::uint64_t last_hash, const std::string& last_text) {
  const std::uint64_t hash = calculate_hash(image.bytes);
  const bool own = deps_.capture.LAST_COPIED_IMAGE_HASH.get() == hash;
  const bool deleted = deps_.capture.LAST_DELETED_HASH.get() == hash && fresh;
  const bool same = hash == last_hash;
  const auto elapsed = elapsed_since(deps_.capture.LAST_IMG_SAVE_TIME.get(), deps_.clock.steady_now());
  const std::string text_or_empty = text.value_or("");

  if (own || (same && !fresh) || (same && fresh && !deleted && elapsed <= kRepeatWindow)) {
    if (text) {
      const std::string app_text = deps_.capture.LAST_COPIED_BY_APP.get();
      if (!own && *text != last_text && *text != app_text) {
        auto lock = deps_.db.lock();
        enqueue_universal_paste(lock, deps_.sinks, *text);
      }
    }
    deps_.capture.LAST_WATCHER_IMG_HASH.set(hash);
    deps_.capture.LAST_WATCHER_TEXT.set(text_or_empty);
    deps_.capture.mark_seq_seen(count);
    return;
  }

  // A change is announced once, also when its encoding or insert is tried again.
  if (!announced_ || announced_->count != count || announced_->hash != hash) {
    announced_ = Announced{count, hash, deps_.sinks.announce_image(image)};
  }
  const std::optional<std::string> thumb = announced_->thumb;
  // Without a PNG of its own in the stored form, the image is stored at once (its own PNG, or
  // the fast encoding) and re-encoded smaller in the background once stored and announced.
  const bool quick = !own_png_in_stored_form(image);
  auto content = image_to_base64(image, util::PngEffort::fast);
  if (!content) {
    // The change stays unmarked and is read again on the next cycle.
    deps_.clock.sleep_for(kEncodeFailureWait);
    return;
  }

  auto lock = deps_.db.lock();
  const bool stored = store_clip(lock, *content, "image", quick);
  announced_.reset();
  const std::int64_t id = database::last_insert_rowid(lock);
  deps_.capture.LAST_WATCHER_IMG_HASH.set(hash);
  deps_.capture.LAST_WATCHER_TEXT.set(text_or_empty);
  deps_.capture.LAST_IMG_SAVE_TIME.set(deps_.clock.steady_now());
  deps_.capture.mark_seq_seen(count);
  deps_.capture.LAST_COPIED_IMAGE_HASH.set(std::nullopt);
  deps_.capture.LAST_COPIED_BY_APP.set("");
  deps_.capture.LAST_DELETED_HASH.set(std::nullopt);
  if (stored) {
    deps_.sinks.emit("clips-changed");
    deps_.sinks.image_saved(lock, image, thumb);
  }
  if (text) enqueue_universal_paste(lock, deps_.sinks, *text);
  if (stored && quick && deps_.background) {
    deps_.background([db = deps_.db, id, stored = std::move(*content)] { reencode_image_clip(db, id, stored); });
  }
}

void Watcher::run() {
  bool started = false;
  for (;;) {
    try {
      if (!started) start();
      started = true;
      poll_once();
    } catch (...) {
      // A failed pass (out of memory, say) leaves the change unmarked; try again later.
      poll_wait();
    }
  }
}

void watch_clipboard(WatcherDeps deps) {
  util::name_this_thread("qv-watcher");
  Watcher(std::move(deps)).run();
}

util::Result<void> start_watcher(WatcherDeps deps) {
  try {
    std::thread(watch_clipboard, std::move(deps)).detach();
  } catch (const std::system_error&) {
    return util::err("failed to spawn thread");
  }
  return {};
}

}  // namespace clipboard
