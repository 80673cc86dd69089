/*
 * Holds the texts to paste in a queue guarded by queue_mutex: handle_new_copy appends,
 * paste_next_item debounces a shortcut press and sends a request, and paste_one_queued_item on the
 * worker takes the front text. The worker writes that text to the clipboard with retries, waits
 * for the shortcut's V to come up and then posts the chord from paste_chord_for. Whenever nothing
 * was pasted, the text goes back to the front. The capture flags QUEUE_PASTE_ACTIVE and
 * LAST_COPIED_BY_APP are raised around each paste under paste_mutex.
 */
#include "app/shortcuts/paste_queue.hpp"

#include <chrono>
#include <cstdio>

#include "app/app_state.hpp"
#include "app/events.hpp"
#include "app/shortcuts/paste_chord.hpp"
#include "app/shortcuts/shortcut_settings.hpp"
#include "app/shortcuts/shortcut_state.hpp"
#include "app/shortcuts/shortcuts.hpp"
#include "database/settings.hpp"
#include "platform/input.hpp"
#include "platform/pasteboard.hpp"
#include "platform/platform.hpp"
#include "util/unicode.hpp"

namespace app {

namespace {

using std::chrono::milliseconds;

// Compared with "<=": a press 89 ms after the last one is dropped, while one at 90 ms is handed
// on.
constexpr std::int64_t kPressDebounceMs = 89;  // a press this close to the previous is ignored
constexpr int kWriteAttempts = 5;
constexpr milliseconds kRetryStep{20};
constexpr milliseconds kAfterWrite{100};
constexpr milliseconds kKeyReleaseLimit{400};
constexpr milliseconds kKeyReleasePoll{8};
constexpr milliseconds kKeyGap{10};
constexpr milliseconds kSettle{150};
// The V of the paste-queue shortcut, which the user may still hold.
constexpr platform::Key kPasteKey = platform::Key::V;

void emit_event(shell::App& app, const char* name, const shell::Json& payload = nullptr) {
  (void)app.emit(name, payload);
}

void push_front(ShortcutState& st, const std::string& text) {
  std::lock_guard lock(st.queue_mutex);
  st.queue.push_front(text);
}

// Up to five writes, sleeping 20 ms times the attempt number after each failure, so a total
// failure waits 20+40+60+80+100 = 300 ms; a missing pasteboard counts as a failure on every
// attempt.
bool write_with_retries(shell::App& app, const std::string& text) {
  auto* pasteboard = app.platform().pasteboard;
  for (int k = 1; k <= kWriteAttempts; ++k) {
    if (pasteboard && pasteboard->write_text(text).ok()) return true;
    app.clock().sleep_for(kRetryStep * k);
  }
  return false;
}

// Polls every 8 ms until V is reported up, so the chord is posted after the shortcut's V is
// released; it gives up at the 400 ms deadline, on a failed query or when there is no keyboard.
void wait_for_paste_key_up(shell::App& app) {
  auto* keyboard = app.platform().keyboard;
  if (!keyboard) return;
  auto& clock = app.clock();
  auto deadline = clock.steady_now() + kKeyReleaseLimit;
  for (;;) {
    auto down = keyboard->is_key_down(kPasteKey);
    if (!down.ok() || !*down || clock.steady_now() >= deadline) return;
    clock.sleep_for(kKeyReleasePoll);
  }
}

// Posts the chord for the application in front (paste_chord.hpp); one that pastes the
// primary selection gets the text there first. False when nothing could be posted.
bool post_paste_chord(shell::App& app, const std::string& text) {
  auto* keyboard = app.platform().keyboard;
  if (!keyboard || !keyboard->prepare_synthetic().ok()) return false;
  const PasteChord chord = paste_chord_for(keyboard->focused_app_names());
  if (chord.primary) {
    auto* pasteboard = app.platform().pasteboard;
    if (!pasteboard || !pasteboard->write_primary_text(text).ok()) return false;
  }
  // Once the press is posted the function returns true even if the release then fails; that
  // failure is only logged.
  if (!keyboard->post_key(chord.key, chord.modifiers, true).ok()) return false;
  app.clock().sleep_for(kKeyGap);
  if (auto up = keyboard->post_key(chord.key, chord.modifiers, false); !up) {
    std::fprintf(stderr, "[quorvel] paste key release failed: %s\n", up.error().c_str());
  }
  return true;
}

}  // namespace

void handle_new_copy(shell::App& app, const std::string& text) {
  auto& st = shortcut_state(app);
  std::lock_guard lock(st.queue_mutex);
  st.queue.push_back(text);
}

void paste_next_item(shell::App& app) {
  auto& st = shortcut_state(app);
  std::int64_t now = steady_millis(app);
  // exchange stores this press's time even when the press is dropped, so a run of presses each
  // within 89 ms of the one before is dropped entirely.
  std::int64_t previous = st.last_paste_hotkey_at.exchange(now);
  if (elapsed_millis(now, previous) <= kPressDebounceMs) return;
  (void)st.requests.send(&app);
}

bool macos_accessibility_trusted(shell::App& app, bool prompt) {
  auto* access = app.platform().accessibility;
  return access && access->is_trusted(prompt);
}

std::string paste_refusal(shell::App& app) {
  if (!get_universal_paste(app))
    return "Universal Paste is off, so nothing was pasted: switch it on in Quorvel's settings";
  if (!macos_accessibility_trusted(app, false)) return std::string("nothing was pasted: ") + PASTE_ROAD_ADVICE;
  return {};
}

void paste_one_queued_item(shell::App& app) {
  if (!macos_accessibility_trusted(app, false)) {
    // Without permission the prompt is asked on the main thread and the worker returns before
    // touching the queue, so the front text waits for a later press.
    app.run_on_main_thread([&app] { (void)macos_accessibility_trusted(app, true); });
    emit_event(app, events::PASTE_QUEUE_NEEDS_ACCESSIBILITY);
    return;
  }
  auto& st = shortcut_state(app);
  std::optional<std::string> taken;
  {
    // Only the pop happens under queue_mutex; the slow clipboard and key work below runs without
    // it, so appends can go on meanwhile.
    std::lock_guard lock(st.queue_mutex);
    if (!st.queue.empty()) {
      taken = std::move(st.queue.front());
      st.queue.pop_front();
    }
  }
  if (!taken) {
    emit_event(app, events::QUEUE_EMPTY);
    return;
  }
  const std::string& text = *taken;

  // Held to the end, through every sleep, so two queued pastes never overlap.
  std::lock_guard paste(st.paste_mutex);
  auto& capture = capture_state(app);
  capture.QUEUE_PASTE_ACTIVE.exchange(true);
  // The text is marked as the app's own copy before the write; the old mark is kept so it can be
  // put back if the write fails.
  std::string previous_mark = capture.LAST_COPIED_BY_APP.exchange(text);

  if (!write_with_retries(app, text)) {
    std::fputs("Failed to set clipboard after 5 attempts\n", stderr);
    // Back at the front, so the same text is tried first on the next press.
    push_front(st, text);
    // Nothing of ours reached the clipboard: the previous mark still describes it.
    capture.LAST_COPIED_BY_APP.set(std::move(previous_mark));
    capture.QUEUE_PASTE_ACTIVE.exchange(false);
    emit_event(app, events::QUEUE_UPDATED);
    return;
  }
  emit_event(app, events::QUEUE_UPDATED);
  // 100 ms pass between the clipboard write and the key wait and posting.
  app.clock().sleep_for(kAfterWrite);
  wait_for_paste_key_up(app);

  if (!post_paste_chord(app, text)) {
    std::fputs("Failed to post Command-V\n", stderr);
    push_front(st, text);  // nothing was pasted: keep the text for the next press
    emit_event(app, events::QUEUE_UPDATED);
  }
  // 150 ms pass after posting, whether it succeeded or not, before QUEUE_PASTE_ACTIVE is lowered.
  app.clock().sleep_for(kSettle);
  capture.QUEUE_PASTE_ACTIVE.exchange(false);
}

std::vector<std::string> queue_items(shell::App& app, std::size_t max_bytes) {
  auto& st = shortcut_state(app);
  std::lock_guard lock(st.queue_mutex);
  std::vector<std::string> items;
  items.reserve(st.queue.size());
  // Each entry is a cut copy; with the default SIZE_MAX the whole texts are copied.
  for (const auto& text : st.queue) items.emplace_back(util::unicode::utf8_prefix(text, max_bytes));
  return items;
}

void clear_queue(shell::App& app) {
  auto& st = shortcut_state(app);
  std::lock_guard lock(st.queue_mutex);
  st.queue.clear();
  emit_event(app, events::QUEUE_UPDATED);
}

bool get_universal_paste(shell::App& app) {
  auto db = app.state().get<database::DbState>();
  // No open database reads as off.
  if (!db) return false;
  auto lock = db->lock();
  return universal_paste_on(lock);
}

util::Result<void> set_universal_paste(shell::App& app, bool enable) {
  auto db = app.state().get<database::DbState>();
  if (!db) return util::err(database::set_setting_error("the database is not open"));
  {
    auto lock = db->lock();
    if (auto r = database::set_setting(lock, "universal_paste", enable ? "true" : "false"); !r)
      return util::err(database::set_setting_error(r.error()));
  }
  // The setting is stored before any side effect, so a failed write changes nothing else.
  if (enable) {
    (void)macos_accessibility_trusted(app, true);
  } else {
    // Turning universal paste off drops every queued text.
    auto& st = shortcut_state(app);
    std::lock_guard lock(st.queue_mutex);
    st.queue.clear();
  }
  (void)register_global_shortcuts(app);
  emit_event(app, events::QUEUE_UPDATED);
  emit_event(app, events::UNIVERSAL_PASTE_CHANGED, shell::Json{{"enabled", enable}});
  return {};
}

}  // namespace app
