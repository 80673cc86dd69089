/*
 * Tests register_global_shortcuts, which reads the settings, unregisters everything and registers
 * the popup combination. It also registers the queue combination only when universal_paste is
 * exactly "true", and falls back to the defaults for unparsable or blank text. Its result holds
 * one outcome for the popup and an optional one for the queue, present only when universal paste
 * is on. shortcut_bindings turns the refusals into JSON for the pages. The last two tests drive
 * key presses to check how each shortcut debounces.
 */
#include <gtest/gtest.h>

#include "app/shortcuts/paste_queue.hpp"
#include "app/shortcuts/shortcuts.hpp"
#include "shortcut_fixture.hpp"

namespace {

using platform::Key;
using platform::KeyCombo;
namespace mods = platform::mods;
using Strings = std::vector<std::string>;
using std::chrono::milliseconds;

const KeyCombo kPopup{mods::Control | mods::Shift, Key::B};
const KeyCombo kQueue{mods::Super | mods::Shift, Key::V};

class Registration : public shortcuttest::ShortcutTest {};

// Each case stores three settings, a missing value meaning its default, and lists the combinations
// expected in registration order. Case matters for "true", so "TRUE" leaves the queue shortcut
// out.
TEST_F(Registration, FollowsTheSettings) {
  struct Case {
    const char* name;
    std::optional<std::string> popup;
    std::optional<std::string> universal;
    std::optional<std::string> queue;
    std::vector<KeyCombo> registered;
  };
  const Case cases[] = {
      {"defaults, universal paste off", std::nullopt, std::nullopt, std::nullopt, {kPopup}},
      {"universal paste on", std::nullopt, "true", std::nullopt, {kPopup, kQueue}},
      {"only exactly true counts", std::nullopt, "TRUE", std::nullopt, {kPopup}},
      {"stored texts", "Alt+KeyP", "true", " Alt+KeyQ ", {{mods::Alt, Key::P}, {mods::Alt, Key::Q}}},
      {"unparsable texts fall back", "Control+Meta+KeyA", "true", "Hyper+V", {kPopup, kQueue}},
      {"blank queue text is the default", std::nullopt, "true", "   ", {kPopup, kQueue}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set("shortcut", c.popup.value_or("Control+Shift+KeyB"));
    set("universal_paste", c.universal.value_or("false"));
    set("paste_queue_shortcut", c.queue.value_or(""));
    auto reg = app::register_global_shortcuts(*desk.app);
    EXPECT_TRUE(reg.popup.ok());
    EXPECT_EQ(reg.queue.has_value(), c.universal == std::optional<std::string>("true"));
    EXPECT_EQ(desk.hotkeys.registered(), c.registered);
    // The call just before the newly registered combinations must be unregister_all, so every run
    // starts from nothing.
    EXPECT_EQ(desk.hotkeys.calls().at(desk.hotkeys.calls().size() - c.registered.size() - 1), "unregister_all");
  }
}

// A taken queue combination is logged to stderr and reported in reg.queue, while the popup stays
// registered. A failing unregister_all does not stop registration.
TEST_F(Registration, RefusedQueueShortcutIsReportedAndThePopupStays) {
  set("universal_paste", "true");
  desk.hotkeys.take_by_other(kQueue);
  desk.hotkeys.failures().set("unregister_all", "ignored");
  ::testing::internal::CaptureStderr();
  auto reg = app::register_global_shortcuts(*desk.app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to register paste next shortcut: Super+Shift+key21 is taken by another program\n");
  EXPECT_TRUE(reg.popup.ok());
  ASSERT_TRUE(reg.queue);
  EXPECT_FALSE(reg.queue->ok());
  EXPECT_EQ(desk.hotkeys.registered(), std::vector<KeyCombo>{kPopup});
}

// A refused popup combination is reported only through reg.popup, with nothing written to stderr.
TEST_F(Registration, RefusedPopupShortcutIsSilent) {
  desk.hotkeys.take_by_other(kPopup);
  ::testing::internal::CaptureStderr();
  auto reg = app::register_global_shortcuts(*desk.app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(reg.popup.ok());
}

// When all goes well, the popup entry has a null trigger and a null error, and the queue entry is
// null while universal paste is off. After the popup combination is refused, its error text
// appears, and the queue entry becomes an object because universal paste is now on.
TEST_F(Registration, TheBindingsTellThePagesWhatTheDesktopRefused) {
  using Json = shell::Json;
  (void)app::register_global_shortcuts(*desk.app);
  EXPECT_EQ(app::shortcut_bindings(*desk.app),
            Json::parse(R"({"popup": {"trigger": null, "error": null}, "queue": null})"));

  set("universal_paste", "true");
  desk.hotkeys.take_by_other(kPopup);
  ::testing::internal::CaptureStderr();
  (void)app::register_global_shortcuts(*desk.app);
  (void)::testing::internal::GetCapturedStderr();
  auto bindings = app::shortcut_bindings(*desk.app);
  EXPECT_EQ(bindings["popup"]["error"], "Control+Shift+key1 is taken by another program");
  EXPECT_EQ(bindings["queue"], Json::parse(R"({"trigger": null, "error": null})"));
}

TEST_F(Registration, PopupPressesAreDebouncedFromTheLastAcceptedOne) {
  // One monitor gives the popup somewhere to open.
  desk.displays.set_monitors({platform::sim::make_monitor({0, 0, 1440, 900}, {0, 0, 1440, 900})});
  (void)app::register_global_shortcuts(*desk.app);
  // Presses at 0, 200, 300, 500 ms: accepted, dropped, accepted (toggles closed), dropped.
  int at = 0;
  // Each press and release is followed by a drain because the handler runs on the main loop. The
  // press dropped at 200 ms and the one accepted at 300 ms place the window between 200 and 300 ms
  // from the last accepted press.
  for (int t : {0, 200, 300, 500}) {
    desk.advance(milliseconds(t - at));
    at = t;
    ASSERT_TRUE(desk.hotkeys.press(kPopup));
    desk.app->drain();  // the handler runs on the main loop
    ASSERT_TRUE(desk.hotkeys.release(kPopup));
    desk.app->drain();
  }
  EXPECT_EQ(desk.events(), (Strings{"popup-open", "popup-close"}));
}

TEST_F(Registration, PasteQueuePressesAreDebouncedFromTheLastPress) {
  set("universal_paste", "true");
  (void)app::register_global_shortcuts(*desk.app);
  // Every accepted press with an empty queue answers queue-empty.
  int at = 0;
  // Each press is released at once and drained; the queue presses then reach the worker, which
  // answers on its own thread.
  for (int t : {0, 50, 100, 200, 289, 379}) {
    desk.advance(milliseconds(t - at));
    at = t;
    ASSERT_TRUE(desk.hotkeys.press(kQueue));
    ASSERT_TRUE(desk.hotkeys.release(kQueue));
    desk.app->drain();
  }
  // 0 accepted; 50 and 100 ignored (each moves the stamp); 200 accepted; 289 (89 later)
  // ignored; 379 (90 later) accepted.
  const std::size_t accepted = 3;
  // Waits for the three expected events. The extra 20 ms then gives any wrongly accepted press
  // time to add a fourth queue-empty, which the exact comparison would catch.
  for (int i = 0; i < 500 && desk.events().size() < accepted; ++i) std::this_thread::sleep_for(milliseconds(2));
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(desk.events(), Strings(accepted, "queue-empty"));
}

}  // namespace
