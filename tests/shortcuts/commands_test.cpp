/*
 * Tests the shortcut and Universal Paste commands that register_shortcut_commands adds to a
 * CommandRegistry. The fixture's call looks a command up by name and runs its body with a
 * CommandContext for the "settings" window, then returns a util::Result<Json>. ok and error assert
 * success or failure and unwrap the value or the error text. The tests check what each setter
 * stores, which hotkeys it leaves registered and which events it sends to the main window. When
 * parsing, a clash check, hotkey registration or the settings write is refused, the stored text,
 * the hotkeys and the events must stay as they were.
 */
#include <gtest/gtest.h>

#include "app/command_registry.hpp"
#include "app/shortcuts/paste_queue.hpp"
#include "app/shortcuts/shortcut_commands.hpp"
#include "app/shortcuts/shortcuts.hpp"
#include "shortcut_fixture.hpp"

namespace {

using platform::Key;
using platform::KeyCombo;
namespace mods = platform::mods;
using Strings = std::vector<std::string>;
using Json = shell::Json;

// The default popup combination, Control+Shift+B.
const KeyCombo kPopup{mods::Control | mods::Shift, Key::B};
// The default queue combination, Super+Shift+V, which is the parse of "Command+Shift+KeyV".
const KeyCombo kQueue{mods::Super | mods::Shift, Key::V};
// The exact refusal text when a popup shortcut equals the queue shortcut.
const char* kQueueClash = "That shortcut is used by the Universal Paste Queue. Pick a different one.";
// The exact refusal text when a queue shortcut equals the popup shortcut.
const char* kPopupClash = "That shortcut already opens Quorvel. Pick a different one.";

class ShortcutCommands : public shortcuttest::ShortcutTest {
 protected:
  app::CommandRegistry registry;
  void SetUp() override {
    ShortcutTest::SetUp();
    app::register_shortcut_commands(registry);
  }
  // Runs a registered command the way a page would: it finds the spec by name and calls its body
  // with the args and the command name.
  util::Result<Json> call(const char* name, const Json& args = Json::object()) {
    const auto* spec = registry.find(name);
    EXPECT_NE(spec, nullptr) << name;
    std::string window = "settings";
    app::CommandContext ctx{*desk.app, window, args, name};
    return spec->body(ctx);
  }
  Json ok(const char* name, const Json& args = Json::object()) {
    auto r = call(name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << r.error();
    return r.ok() ? *r : Json();
  }
  std::string error(const char* name, const Json& args = Json::object()) {
    auto r = call(name, args);
    EXPECT_FALSE(r.ok()) << name;
    return r.ok() ? std::string() : r.error();
  }
};

// With no stored row, the popup getter answers the lower-case default. The queue getter answers
// "Command+Shift+KeyV" instead. Stored text that cannot be parsed is still answered word for word,
// while registration falls back to kPopup.
TEST_F(ShortcutCommands, GetShortcutAnswersTheStoredTextOrTheLowerCaseDefault) {
  remove("shortcut");
  EXPECT_EQ(ok("get_shortcut"), "ctrl+shift+b");
  EXPECT_EQ(ok("get_paste_queue_shortcut"), "Command+Shift+KeyV");
  set("shortcut", "Control+Meta+KeyA");  // unparsable: still answered as stored
  EXPECT_EQ(ok("get_shortcut"), "Control+Meta+KeyA");
  (void)app::register_global_shortcuts(*desk.app);
  EXPECT_EQ(desk.hotkeys.registered(), std::vector<KeyCombo>{kPopup});
}

TEST_F(ShortcutCommands, UpdateShortcut) {
  // The text is stored exactly as given, with its spaces, but the parsed Alt+P is what gets
  // registered. The shortcut-changed payload carries the stored text.
  EXPECT_EQ(ok("update_shortcut", {{"shortcutStr", " Alt + KeyP"}}), nullptr);
  EXPECT_EQ(get("shortcut"), " Alt + KeyP");  // stored as given
  EXPECT_EQ(desk.hotkeys.registered(), (std::vector<KeyCombo>{{mods::Alt, Key::P}}));
  ASSERT_FALSE(desk.app->events("main").empty());
  EXPECT_EQ(desk.app->events("main").back().event, "shortcut-changed");
  EXPECT_EQ(desk.app->events("main").back().payload, (Json{{"shortcut", " Alt + KeyP"}}));
}

// The popup shortcut may not equal the queue shortcut even while universal paste is off and no
// queue row exists, because the default queue text is used for the check. The comparison is
// between parsed combinations, so "cmd + shift + v" clashes too. A missing key fails while the
// arguments are decoded.
TEST_F(ShortcutCommands, UpdateShortcutRefusals) {
  ASSERT_FALSE(get("paste_queue_shortcut"));
  struct Case {
    const char* name;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"the default queue shortcut, no row, universal paste off", {{"shortcutStr", "Command+Shift+KeyV"}}, kQueueClash},
      {"the same in other words", {{"shortcutStr", "cmd + shift + v"}}, kQueueClash},
      {"does not parse", {{"shortcutStr", "Control+Shift"}},
       "Invalid hotkey format: \"Control+Shift\", an hotkey should have the modifiers first and only one main key, "
       "for example: \"Shift + Alt + K\""},
      {"missing argument", Json::object(),
       "invalid args `shortcutStr` for command `update_shortcut`: command update_shortcut missing required key "
       "shortcutStr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error("update_shortcut", c.args), c.error);
    // Each refusal must leave the stored text as it was, with no hotkey calls and no events.
    EXPECT_EQ(get("shortcut"), "Control+Shift+KeyB");
    EXPECT_TRUE(desk.hotkeys.calls().empty());
    EXPECT_TRUE(desk.events().empty());
  }
}

// A null, missing or blank argument stores and returns the default "Command+Shift+KeyV". Any other
// text is kept untrimmed.
TEST_F(ShortcutCommands, UpdatePasteQueueShortcut) {
  struct Case {
    const char* name;
    Json args;
    std::string effective;
  };
  const Case cases[] = {
      {"null is the default", {{"shortcutStr", nullptr}}, "Command+Shift+KeyV"},
      {"missing is the default", Json::object(), "Command+Shift+KeyV"},
      {"spaces only are the default", {{"shortcutStr", "   "}}, "Command+Shift+KeyV"},
      {"kept untrimmed", {{"shortcutStr", " Alt+KeyQ "}}, " Alt+KeyQ "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing events first means each case checks only the single event it causes.
    desk.app->clear_events();
    EXPECT_EQ(ok("update_paste_queue_shortcut", c.args), c.effective);
    EXPECT_EQ(get("paste_queue_shortcut"), c.effective);
    EXPECT_EQ(desk.app->events("main").back().payload, (Json{{"shortcut", c.effective}}));
    EXPECT_EQ(desk.events(), Strings{"paste-queue-shortcut-changed"});
  }
  // "Shift+Control+b" parses to the popup's Control+Shift+B, so it clashes with the popup shortcut
  // even though the modifiers are in another order and the case differs.
  EXPECT_EQ(error("update_paste_queue_shortcut", {{"shortcutStr", "Shift+Control+b"}}), kPopupClash);
  // rfind(..., 0) == 0 checks only the prefix, so the wording of the type error after "invalid
  // type:" is not pinned.
  EXPECT_EQ(error("update_paste_queue_shortcut", {{"shortcutStr", 5}}).rfind(
                "invalid args `shortcutStr` for command `update_paste_queue_shortcut`: invalid type:", 0),
            0u);
}

// break_settings_table makes every settings write fail. All three setters then report "failed to
// set setting: ", and none of them registers a hotkey, sends an event or opens an accessibility
// prompt.
TEST_F(ShortcutCommands, FailedSettingsWriteChangesNothing) {
  break_settings_table();
  for (const char* name : {"update_shortcut", "update_paste_queue_shortcut"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(error(name, {{"shortcutStr", "Alt+KeyZ"}}).rfind("failed to set setting: ", 0), 0u);
  }
  EXPECT_EQ(error("set_universal_paste", {{"enable", true}}).rfind("failed to set setting: ", 0), 0u);
  EXPECT_TRUE(desk.hotkeys.calls().empty());
  EXPECT_TRUE(desk.events().empty());
  EXPECT_EQ(desk.accessibility.prompts().size(), 0u);
}

// Control+J is taken by another program, so registering it fails. The error is returned, and the
// stored text and registered hotkey stay at Alt+P.
TEST_F(ShortcutCommands, RefusedPopupShortcutIsAnErrorAndTheOldOneComesBack) {
  set("shortcut", "Alt+KeyP");
  const KeyCombo taken{mods::Control, Key::J};
  desk.hotkeys.take_by_other(taken);
  std::string e = error("update_shortcut", {{"shortcutStr", "Control+KeyJ"}});
  EXPECT_EQ(e.rfind("That shortcut could not be registered: ", 0), 0u) << e;
  EXPECT_EQ(get("shortcut"), "Alt+KeyP");
  EXPECT_EQ(desk.hotkeys.registered(), (std::vector<KeyCombo>{{mods::Alt, Key::P}}));
  EXPECT_TRUE(desk.events().empty());
}

// While universal paste is on, a new queue shortcut is registered straight away, so a refused
// combination is an error and the previous one stays. Stderr is captured only to keep the expected
// log out of the test output.
TEST_F(ShortcutCommands, RefusedQueueShortcutWhileOnIsAnErrorAndTheOldOneComesBack) {
  set("universal_paste", "true");
  desk.hotkeys.take_by_other({mods::Alt, Key::Q});
  ::testing::internal::CaptureStderr();
  std::string e = error("update_paste_queue_shortcut", {{"shortcutStr", "Alt+KeyQ"}});
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(e.rfind("That shortcut could not be registered: ", 0), 0u) << e;
  EXPECT_EQ(get("paste_queue_shortcut"), "Command+Shift+KeyV");  // same combination as before
  EXPECT_EQ(desk.hotkeys.registered(), (std::vector<KeyCombo>{kPopup, kQueue}));
  // While universal paste is off the combination is not registered, so it is stored.
  set("universal_paste", "false");
  EXPECT_EQ(ok("update_paste_queue_shortcut", {{"shortcutStr", "Alt+KeyQ"}}), "Alt+KeyQ");
}

// Enabling sends queue-updated and then universal-paste-changed, asks for accessibility once and
// registers the queue combination. Disabling empties the queue and unregisters kQueue, so a press
// of it finds no handler. A non-boolean enable is rejected.
TEST_F(ShortcutCommands, UniversalPasteOnAndOff) {
  EXPECT_EQ(ok("get_universal_paste"), false);
  EXPECT_EQ(ok("set_universal_paste", {{"enable", true}}), nullptr);
  EXPECT_EQ(ok("get_universal_paste"), true);
  EXPECT_EQ(desk.events(), (Strings{"queue-updated", "universal-paste-changed"}));
  EXPECT_EQ(desk.app->events("main").back().payload, (Json{{"enabled", true}}));
  EXPECT_EQ(desk.accessibility.prompts().size(), 1u);
  EXPECT_EQ(desk.hotkeys.registered(), (std::vector<KeyCombo>{kPopup, kQueue}));

  for (const char* text : {"a", "b", "c"}) app::handle_new_copy(*desk.app, text);
  desk.app->clear_events();
  EXPECT_EQ(ok("set_universal_paste", {{"enable", false}}), nullptr);
  EXPECT_EQ(ok("get_queue_items"), Json::array());
  EXPECT_EQ(desk.events(), (Strings{"queue-updated", "universal-paste-changed"}));
  EXPECT_EQ(desk.app->events("main").back().payload, (Json{{"enabled", false}}));
  EXPECT_EQ(desk.hotkeys.registered(), std::vector<KeyCombo>{kPopup});
  EXPECT_FALSE(desk.hotkeys.press(kQueue));

  EXPECT_EQ(error("set_universal_paste", {{"enable", 1}}).rfind(
                "invalid args `enable` for command `set_universal_paste`: invalid type:", 0),
            0u);
}

TEST_F(ShortcutCommands, QueueItemsAndClear) {
  EXPECT_EQ(ok("get_queue_items"), Json::array());
  // Duplicates and surrounding spaces are kept in copy order.
  for (const char* text : {"one", " two ", "one"}) app::handle_new_copy(*desk.app, text);
  EXPECT_EQ(ok("get_queue_items"), (Json{"one", " two ", "one"}));
  EXPECT_EQ(ok("clear_queue"), nullptr);
  EXPECT_EQ(ok("get_queue_items"), Json::array());
  // Only one queue-updated is seen in all, so here the three copies add no event and clear_queue
  // adds one.
  EXPECT_EQ(desk.events(), Strings{"queue-updated"});
}

}  // namespace
