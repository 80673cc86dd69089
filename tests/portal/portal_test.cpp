/*
 * Runs the desktop-portal hotkey and remote-desktop keyboard code against the fake portal that
 * PortalTest starts. The cases cover trigger strings built from key combos, registering and
 * binding named shortcuts, Activated and Deactivated signals arriving as press and release, a
 * fired shortcut opening the popup in a simulated desktop, and synthetic Control+V pastes that
 * reuse one session and a stored restore token. Each fixture case calls start first, then reads
 * the JSON lines the fake logged through calls() to see which portal methods ran and with which
 * arguments.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <mutex>

#include "app/shortcuts/paste_queue.hpp"
#include "app/shortcuts/shortcuts.hpp"
#include "platform/portal/portal_hotkeys.hpp"
#include "platform/portal/portal_keyboard.hpp"
#include "platform/portal/portal_triggers.hpp"
#include "portal_fixture.hpp"
#include "support/sim_desktop.hpp"

namespace {

using platform::HotKeyState;
using platform::Key;
using platform::KeyCombo;
using platform::portal::PortalHotKeys;
using platform::portal::PortalKeyboard;
namespace mods = platform::mods;
using portaltest::Json;

// The two combos the shortcut cases bind; kQueue's trigger below lists SHIFT before LOGO.
const KeyCombo kPopup{mods::Control | mods::Shift, Key::B};
const KeyCombo kQueue{mods::Super | mods::Shift, Key::V};

TEST(PortalTriggers, FollowTheShortcutsSpecification) {
  struct Case {
    KeyCombo combo;
    const char* trigger;
  };
  // Modifiers come in the fixed order CTRL, ALT, SHIFT, LOGO, letters come out lower case and
  // digits bare, named keys use names such as Page_Down, KP_3, apostrophe or Return, and a combo
  // without modifiers is the key name alone.
  const Case cases[] = {
      {kPopup, "CTRL+SHIFT+b"},
      {kQueue, "SHIFT+LOGO+v"},
      {{mods::Alt, Key::Digit7}, "ALT+7"},
      {{0, Key::F5}, "F5"},
      {{mods::Control | mods::Alt | mods::Shift | mods::Super, Key::Enter}, "CTRL+ALT+SHIFT+LOGO+Return"},
      {{mods::Control, Key::PageDown}, "CTRL+Page_Down"},
      {{0, Key::NumpadSubtract}, "KP_Subtract"},
      {{0, Key::Numpad3}, "KP_3"},
      {{0, Key::Quote}, "apostrophe"},
      {{0, Key::MediaTrackPrevious}, "XF86AudioPrev"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::portal::preferred_trigger(c.combo), c.trigger);
}

class Shortcuts : public portaltest::PortalTest {};

TEST_F(Shortcuts, RegisterTheAppIdAndBindBothWithPreferredTriggers) {
  start();
  // Opening registers the app id once with the fake, before any shortcut exists.
  auto hotkeys = PortalHotKeys::open(*bus, "app.quorvel.desktop");
  ASSERT_TRUE(hotkeys.ok()) << hotkeys.error();
  ASSERT_EQ(calls("Register").size(), 1u);
  EXPECT_EQ(calls("Register")[0]["app_id"], "app.quorvel.desktop");

  ASSERT_TRUE((*hotkeys)->register_named(kPopup, {"toggle-popup", "Open the popup"}, [](auto&) {}).ok());
  ASSERT_TRUE((*hotkeys)->register_named(kQueue, {"paste-next", "Paste the next"}, [](auto&) {}).ok());
  // A session binds once: the second shortcut came with a new session holding both.
  auto binds = calls("BindShortcuts");
  // Two binds for two shortcuts: adding the second closed the first session, the one
  // Session.Close, and bound both shortcuts again in a new session.
  ASSERT_EQ(binds.size(), 2u);
  EXPECT_NE(binds[0]["session"], binds[1]["session"]);
  EXPECT_EQ(calls("Session.Close").size(), 1u);
  EXPECT_EQ(binds[1]["shortcuts"],
            Json::parse(R"([["toggle-popup", {"description": "Open the popup", "preferred_trigger": "CTRL+SHIFT+b"}],
                            ["paste-next", {"description": "Paste the next", "preferred_trigger": "SHIFT+LOGO+v"}]])"));
  // What the pages show is what the desktop assigned.
  EXPECT_EQ((*hotkeys)->assigned_trigger("toggle-popup"), "Assigned CTRL+SHIFT+b");
  EXPECT_EQ((*hotkeys)->assigned_trigger("paste-next"), "Assigned SHIFT+LOGO+v");
  EXPECT_EQ((*hotkeys)->assigned_trigger("other"), std::nullopt);

  // kPopup is already held by toggle-popup, so the same combo under another id is refused.
  EXPECT_FALSE((*hotkeys)->register_named(kPopup, {"again", "x"}, [](auto&) {}).ok());  // our own duplicate
  // Unregistering closes the live session, the second Session.Close, and forgets every assigned
  // trigger.
  ASSERT_TRUE((*hotkeys)->unregister_all().ok());
  EXPECT_EQ(calls("Session.Close").size(), 2u);
  EXPECT_EQ((*hotkeys)->assigned_trigger("toggle-popup"), std::nullopt);
}

TEST_F(Shortcuts, ActivatedAndDeactivatedArePressAndRelease) {
  start();
  auto hotkeys = PortalHotKeys::open(*bus, "app.quorvel.desktop");
  ASSERT_TRUE(hotkeys.ok());
  std::mutex mutex;
  std::vector<std::pair<std::string, HotKeyState>> seen;
  // The callbacks and the checks below both touch seen, so both take the mutex; record tags each
  // callback with the name it reports.
  auto record = [&](const char* id) {
    return [&, id](const platform::HotKeyEvent& e) {
      std::lock_guard lock(mutex);
      seen.emplace_back(id, e.state);
    };
  };
  ASSERT_TRUE((*hotkeys)->register_named(kPopup, {"toggle-popup", "p"}, record("popup")).ok());
  ASSERT_TRUE((*hotkeys)->register_named(kQueue, {"paste-next", "q"}, record("queue")).ok());
  fire("toggle-popup", true);
  fire("toggle-popup", false);
  fire("paste-next", true);
  // An id nobody registered must produce no callback at all.
  fire("unknown-id", true);
  const std::vector<std::pair<std::string, HotKeyState>> expected = {
      {"popup", HotKeyState::Pressed}, {"popup", HotKeyState::Released}, {"queue", HotKeyState::Pressed}};
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return seen.size() >= expected.size();
  }));
  // Once three events arrived, a short pause gives any stray event, such as one for unknown-id,
  // time to show up, so the equality below would catch it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(mutex);
  EXPECT_EQ(seen, expected);
}

TEST_F(Shortcuts, AnActivatedPopupIdOpensThePopup) {
  start();
  auto hotkeys = PortalHotKeys::open(*bus, "app.quorvel.desktop");
  ASSERT_TRUE(hotkeys.ok());
  // A simulated desktop with four windows and one 1440 by 900 monitor; handing it the portal
  // hotkeys makes register_global_shortcuts bind through the fake.
  testsupport::SimDesktop desk{{"main", "popup", "control", "settings"}};
  desk.displays.set_monitors({platform::sim::make_monitor({0, 0, 1440, 900}, {0, 0, 1440, 900})});
  desk.app->platform().hotkeys = hotkeys->get();
  auto registered = app::register_global_shortcuts(*desk.app);
  ASSERT_TRUE(registered.popup.ok()) << registered.popup.error();
  // The first shortcut in the last bind is toggle-popup, the id fired next.
  EXPECT_EQ(calls("BindShortcuts").back()["shortcuts"][0][0], "toggle-popup");
  fire("toggle-popup", true);
  EXPECT_TRUE(eventually([&] {
    // Each poll drains the app's pending work before looking at the recorded desktop events, so
    // the popup shows up only after that work has run on this thread.
    desk.app->drain();
    return !desk.events().empty();
  }));
  EXPECT_EQ(desk.events(), std::vector<std::string>{"popup-open"});
}

TEST_F(Shortcuts, WithoutThePortalRegistrationAdvisesTheCommandLine) {
  // With --no-shortcuts the fake makes open fail; UnboundHotKeys then refuses each registration
  // with an error naming the command-line flag for that id.
  start({"--no-shortcuts"});
  EXPECT_FALSE(PortalHotKeys::open(*bus, "app.quorvel.desktop").ok());
  platform::portal::UnboundHotKeys unbound;
  auto r = unbound.register_named(kPopup, {"toggle-popup", "p"}, [](auto&) {});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("\"quorvel --toggle-popup\""), std::string::npos) << r.error();
  r = unbound.register_named(kQueue, {"paste-next", "q"}, [](auto&) {});
  EXPECT_NE(r.error().find("\"quorvel --paste-next\""), std::string::npos) << r.error();
}

// Fixture for the keyboard path that sends keys through the remote-desktop portal.
class RemoteDesktop : public portaltest::PortalTest {
 protected:
  // One Control+V as the paste worker sends it.
  static void paste(PortalKeyboard& keyboard) {
    // prepare_synthetic runs before the key posts; the counts below show the first call creates
    // and starts a session and later calls reuse it.
    ASSERT_TRUE(keyboard.prepare_synthetic().ok());
    ASSERT_TRUE(keyboard.post_key(Key::V, mods::Control, true).ok());
    ASSERT_TRUE(keyboard.post_key(Key::V, mods::Control, false).ok());
  }
};

TEST_F(RemoteDesktop, APasteAsksForTheKeysAndTheConsentOnce) {
  start();
  const auto token_file = dir / "remote-desktop-token";
  {
    PortalKeyboard keyboard(*bus, token_file);
    // The keyboard reports itself trusted here before any session exists.
    EXPECT_TRUE(keyboard.is_trusted(false));
    paste(keyboard);
    paste(keyboard);  // the same session serves the next paste
  }
  // The keyboard was destroyed at the end of the scope; two pastes still made one session, one
  // device selection and one Start.
  ASSERT_EQ(calls("RemoteDesktop.CreateSession").size(), 1u);
  auto select = calls("SelectDevices");
  ASSERT_EQ(select.size(), 1u);
  EXPECT_EQ(select[0]["types"], 1);         // the keyboard only
  EXPECT_EQ(select[0]["persist_mode"], 2);  // kept until revoked
  EXPECT_FALSE(select[0].contains("restore_token"));
  ASSERT_EQ(calls("Start").size(), 1u);
  // With no stored token yet, the fake asked for consent on this first Start.
  EXPECT_TRUE(calls("Start")[0]["consent_asked"]);
  std::vector<std::pair<int, int>> keys;
  for (const auto& k : calls("NotifyKeyboardKeycode")) {
    EXPECT_TRUE(k["session_open"]);
    keys.emplace_back(k["keycode"], k["state"]);
  }
  // One paste logs four events: the first code pressed, the second pressed and released, then the
  // first released; two pastes log the sequence twice, each while the session is open.
  const std::vector<std::pair<int, int>> control_v = {{29, 1}, {47, 1}, {47, 0}, {29, 0}};
  std::vector<std::pair<int, int>> twice = control_v;
  twice.insert(twice.end(), control_v.begin(), control_v.end());
  EXPECT_EQ(keys, twice);

  // The next run of the program starts with the stored token: no second consent.
  {
    // A fresh keyboard on the same token file stands for the next run and reads what the first one
    // saved.
    PortalKeyboard keyboard(*bus, token_file);
    paste(keyboard);
  }
  select = calls("SelectDevices");
  ASSERT_EQ(select.size(), 2u);
  // The token the first session returned goes back with the device selection, so this Start asks
  // no consent.
  EXPECT_EQ(select[1]["restore_token"], "restore-1");
  ASSERT_EQ(calls("Start").size(), 2u);
  EXPECT_FALSE(calls("Start")[1]["consent_asked"]);
  struct stat st;
  ASSERT_EQ(stat(token_file.c_str(), &st), 0);
  // The token file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RemoteDesktop, WithoutThePortalThereIsNoPasteRoad) {
  // With --no-remote-desktop the keyboard reports untrusted and prepare_synthetic fails, so no
  // paste can be sent.
  start({"--no-remote-desktop"});
  PortalKeyboard keyboard(*bus, dir / "token");
  EXPECT_FALSE(keyboard.is_trusted(false));
  EXPECT_FALSE(keyboard.prepare_synthetic().ok());
}

}  // namespace
