/*
 * Tests the X11 global hotkey service on a live server, with keys sent through xdotool. Each test
 * opens its own X11HotKeys in SetUp, registers combinations whose handlers append the event state
 * to a Recorder, waits in settle() for the grab, then sends keys and compares the recorded states
 * with one press. A second X11HotKeys instance stands in for another client when a test needs two
 * competing grabs. The Recorder guards its list with a mutex so the test can read it while
 * handlers append.
 */
#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/x11/x11_hotkeys.hpp"
#include "x11_input_support.hpp"

namespace {

using platform::HotKeyEvent;
using platform::HotKeyState;
using platform::Key;
using platform::KeyCombo;
namespace mods = platform::mods;
using std::chrono::milliseconds;
using x11input::sh;
using x11input::wait_until;

// Records what a handler receives.
struct Recorder {
  std::mutex mutex;
  std::vector<HotKeyState> states;
  platform::HotKeyHandler handler() {
    return [this](const HotKeyEvent& e) {
      std::lock_guard lock(mutex);
      states.push_back(e.state);
    };
  }
  void clear() {
    std::lock_guard lock(mutex);
    states.clear();
  }
  // Returns a copy, so callers compare it outside the lock.
  std::vector<HotKeyState> get() {
    std::lock_guard lock(mutex);
    return states;
  }
};

// Exactly one press: Pressed followed by Released, with nothing in between.
const std::vector<HotKeyState> kOnePress{HotKeyState::Pressed, HotKeyState::Released};

class X11HotKeysTest : public ::testing::Test {
 protected:
  std::unique_ptr<platform::x11::X11HotKeys> hotkeys;
  void SetUp() override {
    SKIP_WITHOUT_X_TOOLS();
    auto opened = platform::x11::X11HotKeys::open();
    ASSERT_TRUE(opened.ok()) << opened.error();
    hotkeys = std::move(*opened);
  }
  // Waits for the grab to be in place before sending keys.
  void settle() { std::this_thread::sleep_for(milliseconds(50)); }
};

TEST_F(X11HotKeysTest, APressFiresOnceAlsoWithLockKeysOn) {
  Recorder rec;
  ASSERT_TRUE(hotkeys->register_combo({mods::Control | mods::Shift, Key::K}, rec.handler()).ok());
  settle();
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  // Each lock case presses the lock key once before and once after, toggling it back; the grab
  // must fire despite the extra lock modifier bits.
  const Case cases[] = {
      {"plain", "", ""},
      {"NumLock on", "xdotool key Num_Lock", "xdotool key Num_Lock"},
      {"CapsLock on", "xdotool key Caps_Lock", "xdotool key Caps_Lock"},
      {"both on", "xdotool key Num_Lock Caps_Lock", "xdotool key Num_Lock Caps_Lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rec.clear();
    if (*c.before) { ASSERT_EQ(sh(c.before), 0); }
    // The lock keys go back off however the case ends, for the tests that follow.
    x11input::OnExit restore(c.after);
    ASSERT_EQ(sh("xdotool key ctrl+shift+k"), 0);
    // Waits for two events, then 100 ms more, so that a duplicate press would show up in the
    // comparison.
    EXPECT_TRUE(wait_until([&] { return rec.get().size() >= 2; }));
    std::this_thread::sleep_for(milliseconds(100));  // nothing more may come
    EXPECT_EQ(rec.get(), kOnePress);
  }
}

TEST_F(X11HotKeysTest, AHeldKeyIsOnePressDespiteAutorepeat) {
  Recorder rec;
  ASSERT_TRUE(hotkeys->register_combo({mods::Control | mods::Shift, Key::J}, rec.handler()).ok());
  settle();
  // Held for 1.5 s, long enough for autorepeat to send repeated presses; j is released before the
  // modifiers.
  ASSERT_EQ(sh("xdotool keydown ctrl+shift+j && sleep 1.5 && xdotool keyup j && xdotool keyup ctrl+shift"), 0);
  EXPECT_TRUE(wait_until([&] { return rec.get().size() >= 2; }));
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(rec.get(), kOnePress);
}

TEST_F(X11HotKeysTest, OtherModifiersOrKeysDoNotFire) {
  Recorder rec;
  ASSERT_TRUE(hotkeys->register_combo({mods::Control | mods::Shift, Key::K}, rec.handler()).ok());
  settle();
  // Each chord differs from Control+Shift+K by one modifier or key; 200 ms gives any stray event
  // time to arrive.
  ASSERT_EQ(sh("xdotool key ctrl+k ctrl+alt+shift+k shift+k ctrl+shift+l"), 0);
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_TRUE(rec.get().empty());
}

TEST_F(X11HotKeysTest, ACombinationHeldByAnotherClientIsRefusedAndTheRestWorks) {
  auto other = platform::x11::X11HotKeys::open();
  ASSERT_TRUE(other.ok());
  Recorder theirs, ours;
  const KeyCombo combo{mods::Super | mods::Shift, Key::V};
  // The other client grabs first, so our registration of the same combination must be refused with
  // this message.
  ASSERT_TRUE((*other)->register_combo(combo, theirs.handler()).ok());

  auto refused = hotkeys->register_combo(combo, ours.handler());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the shortcut is taken by another program");
  // Our own second registration of a combination is refused as well.
  ASSERT_TRUE(hotkeys->register_combo({mods::Control | mods::Shift, Key::K}, ours.handler()).ok());
  EXPECT_FALSE(hotkeys->register_combo({mods::Control | mods::Shift, Key::K}, ours.handler()).ok());
  settle();

  ASSERT_EQ(sh("xdotool key super+shift+v ctrl+shift+k"), 0);
  // Both recorders must see a press, showing the refused attempt left the other client's grab
  // working.
  EXPECT_TRUE(wait_until([&] { return ours.get().size() >= 2 && theirs.get().size() >= 2; }));
  EXPECT_EQ(ours.get(), kOnePress);    // ctrl+shift+k only
  EXPECT_EQ(theirs.get(), kOnePress);  // the other client keeps its shortcut
}

TEST_F(X11HotKeysTest, UnregisterAllReleasesTheGrabs) {
  Recorder rec;
  const KeyCombo combo{mods::Control | mods::Shift, Key::K};
  ASSERT_TRUE(hotkeys->register_combo(combo, rec.handler()).ok());
  // After unregister_all a separate client can grab the same combination, and this instance can
  // still register new ones.
  ASSERT_TRUE(hotkeys->unregister_all().ok());
  auto other = platform::x11::X11HotKeys::open();
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE((*other)->register_combo(combo, rec.handler()).ok());  // free again
  EXPECT_TRUE(hotkeys->register_combo({mods::Control | mods::Shift, Key::J}, rec.handler()).ok());
}

}  // namespace
