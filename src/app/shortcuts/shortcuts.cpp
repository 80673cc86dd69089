/*
 * Registers the popup and paste-queue global shortcuts from the stored settings and handles their
 * presses. register_global_shortcuts reads the settings under the database lock and clears every
 * registration. It then registers the popup shortcut and, only while universal paste is on, the
 * queue shortcut. Each refusal is recorded in ShortcutState, where shortcut_bindings reads it for
 * the pages. Handlers are wrapped by on_main, so events from the hot-key service's thread are
 * handled on the main thread.
 */
#include "app/shortcuts/shortcuts.hpp"

#include <cstdio>

#include "app/shortcuts/paste_queue.hpp"
#include "app/shortcuts/shortcut_parser.hpp"
#include "app/shortcuts/shortcut_settings.hpp"
#include "app/shortcuts/shortcut_state.hpp"
#include "app/windows/popup.hpp"
#include "platform/platform.hpp"

namespace app {

namespace {

// A popup press within 260 ms of the last accepted one is dropped.
constexpr std::int64_t kPopupDebounceMs = 260;
constexpr platform::KeyCombo kPopupFallback{platform::mods::Control | platform::mods::Shift, platform::Key::B};
constexpr platform::KeyCombo kQueueFallback{platform::mods::Super | platform::mods::Shift, platform::Key::V};

struct StoredShortcuts {
  std::string popup = DEFAULT_POPUP_SHORTCUT;
  bool queue_on = false;
  std::string queue = DEFAULT_PASTE_QUEUE_SHORTCUT;
};

StoredShortcuts read_stored(shell::App& app) {
  StoredShortcuts out;
  auto db = app.state().get<database::DbState>();
  // Without database state the defaults are used, with the queue shortcut off.
  if (!db) return out;
  auto lock = db->lock();
  out.popup = popup_shortcut_setting(lock);
  out.queue_on = universal_paste_on(lock);
  out.queue = paste_queue_shortcut_setting(lock);
  return out;
}

// Hot keys arrive on the service's thread; the handlers run on the main thread.
template <void (*Handler)(shell::App&, const platform::HotKeyEvent&)>
platform::HotKeyHandler on_main(shell::App& app) {
  // app is captured by reference, so it must outlive the registration; the event is copied because
  // it crosses threads.
  return [&app](const platform::HotKeyEvent& event) {
    app.run_on_main_thread([&app, event] { Handler(app, event); });
  };
}

}  // namespace

ShortcutRegistration register_global_shortcuts(shell::App& app) {
  StoredShortcuts stored = read_stored(app);
  auto* hotkeys = app.platform().hotkeys;
  // Returning here leaves the refusals in ShortcutState as the previous pass set them.
  if (!hotkeys) return {util::err("no hot-key service"), std::nullopt};
  (void)hotkeys->unregister_all();

  auto popup = parse_shortcut(stored.popup);
  ShortcutRegistration out{
      hotkeys->register_named(popup.ok() ? *popup : kPopupFallback, POPUP_HOTKEY, on_main<on_popup_hotkey>(app)),
      std::nullopt};
  if (stored.queue_on) {
    auto queue = parse_shortcut(stored.queue);
    // The queue combo falls back from the stored text to the default text, then to kQueueFallback.
    if (!queue.ok()) queue = parse_shortcut(DEFAULT_PASTE_QUEUE_SHORTCUT);
    auto r = hotkeys->register_named(queue.ok() ? *queue : kQueueFallback, PASTE_QUEUE_HOTKEY,
                                     on_main<on_paste_queue_hotkey>(app));
    // A refusal is logged and also returned, so the caller and the pages still see it.
    if (!r) std::fprintf(stderr, "Failed to register paste next shortcut: %s\n", r.error().c_str());
    out.queue = std::move(r);
  }
  auto& st = shortcut_state(app);
  st.popup_refusal = out.popup.ok() ? "" : out.popup.error();
  // A queue refusal of none means universal paste is off; an empty string means it was registered;
  // other text is the desktop's refusal.
  st.queue_refusal = out.queue ? std::optional<std::string>(out.queue->ok() ? "" : out.queue->error()) : std::nullopt;
  return out;
}

shell::Json shortcut_bindings(shell::App& app) {
  auto& st = shortcut_state(app);
  auto* hotkeys = app.platform().hotkeys;
  auto binding = [&](const platform::HotKeyName& name, const std::string& refusal) {
    // The trigger is null when there is no hot-key service, or when the desktop assigns none or an
    // empty one.
    std::optional<std::string> trigger = hotkeys ? hotkeys->assigned_trigger(name.id) : std::nullopt;
    return shell::Json{{"trigger", trigger && !trigger->empty() ? shell::Json(*trigger) : shell::Json(nullptr)},
                       {"error", refusal.empty() ? shell::Json(nullptr) : shell::Json(refusal)}};
  };
  return shell::Json{{"popup", binding(POPUP_HOTKEY, st.popup_refusal)},
                     {"queue", st.queue_refusal ? binding(PASTE_QUEUE_HOTKEY, *st.queue_refusal) : shell::Json(nullptr)}};
}

void on_popup_hotkey(shell::App& app, const platform::HotKeyEvent& event) {
  if (event.state != platform::HotKeyState::Pressed) return;
  auto& st = shortcut_state(app);
  std::int64_t now = steady_millis(app);
  // Example: last accepted at 1000 and now 1200 gives 200, under 260, so the press is dropped; at
  // 1300 it is accepted.
  if (elapsed_millis(now, st.last_shortcut_at.load()) < kPopupDebounceMs) return;
  // Only accepted presses move the timestamp, so rapid repeats cannot extend the quiet window.
  st.last_shortcut_at.exchange(now);
  open_popup(app, event.time);
}

void on_paste_queue_hotkey(shell::App& app, const platform::HotKeyEvent& event) {
  // Queue presses are not debounced; each press pastes the next item.
  if (event.state == platform::HotKeyState::Pressed) paste_next_item(app);
}

}  // namespace app
