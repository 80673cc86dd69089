/*
 * Tests the paste-queue worker on the simulated desktop. paste_one_queued_item takes the front
 * item and writes it to the pasteboard, retrying when the write fails. It records the item as the
 * app's own copy, waits, posts the paste chord that suits the focused application, and then waits
 * again to settle. Failures put the item back at the front and send events. paste_next_item hands
 * shortcut presses to a background worker one at a time. The simulated clock records every sleep,
 * and the fake keyboard records every posted key with its time.
 */
#include <gtest/gtest.h>

#include "app/shortcuts/paste_queue.hpp"
#include "app/app_state.hpp"
#include "shortcut_fixture.hpp"

namespace {

using platform::Key;
using Strings = std::vector<std::string>;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

class PasteQueue : public shortcuttest::ShortcutTest {
 protected:
  void SetUp() override {
    ShortcutTest::SetUp();
    // Seeding LAST_COPIED_BY_APP lets a test see whether a paste replaced it.
    app::capture_state(*desk.app).LAST_COPIED_BY_APP.set("earlier own copy");
    app::capture_state(*desk.app).QUEUE_PASTE_ACTIVE = false;
  }
  void queue(std::initializer_list<const char*> texts) {
    for (const char* t : texts) app::handle_new_copy(*desk.app, t);
  }
  Strings written() const {
    Strings out;
    // A write without text is listed as "<image>", so mixed writes stay comparable as strings.
    for (const auto& w : pasteboard.writes()) out.push_back(w.text.value_or("<image>"));
    return out;
  }
  void clear_queue_and_events() {
    app::clear_queue(*desk.app);
    desk.app->clear_events();
  }
  // Returns only the sleeps recorded from index from onward, leaving out those made during setup.
  std::vector<nanoseconds> sleeps_since(std::size_t from) const {
    auto all = desk.clock.sleeps();
    return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
  }
};

// Three pastes take the items first in, first out, duplicate included. Each sends queue-updated
// and posts a press and a release, six keys in all. A fourth paste on the empty queue sends
// queue-empty and writes nothing.
TEST_F(PasteQueue, PastesInOrderThenReportsEmpty) {
  queue({"a", "b", "a"});  // duplicates are kept
  for (int i = 0; i < 3; ++i) app::paste_one_queued_item(*desk.app);
  EXPECT_EQ(written(), (Strings{"a", "b", "a"}));
  EXPECT_EQ(desk.events(), (Strings{"queue-updated", "queue-updated", "queue-updated"}));
  EXPECT_EQ(desk.keyboard.posted().size(), 6u);
  app::paste_one_queued_item(*desk.app);
  EXPECT_EQ(desk.events().back(), "queue-empty");
  EXPECT_EQ(written().size(), 3u);
}

// Traced sleeps: 100 ms after the write before the key goes down, 10 ms between down and up, then
// 150 ms to settle. The pasted text becomes LAST_COPIED_BY_APP, and QUEUE_PASTE_ACTIVE is false
// again once the paste returns.
TEST_F(PasteQueue, OnePasteWritesMarksWaitsAndPostsControlV) {
  queue({"hello"});
  auto before = desk.clock.sleeps().size();
  auto t0 = desk.clock.steady_now();
  app::paste_one_queued_item(*desk.app);
  EXPECT_EQ(app::capture_state(*desk.app).LAST_COPIED_BY_APP.get(), "hello");
  EXPECT_FALSE(app::capture_state(*desk.app).QUEUE_PASTE_ACTIVE.load());
  EXPECT_EQ(sleeps_since(before), (std::vector<nanoseconds>{milliseconds(100), milliseconds(10), milliseconds(150)}));
  auto keys = desk.keyboard.posted();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].key, Key::V);
  EXPECT_EQ(keys[0].modifiers, platform::mods::Control);
  EXPECT_TRUE(keys[0].down);
  EXPECT_FALSE(keys[1].down);
  EXPECT_EQ(keys[0].at - t0, milliseconds(100));
  EXPECT_EQ(keys[1].at - keys[0].at, milliseconds(10));
}

// The focused application's names choose the chord. Several terminal names get Control+Shift+V,
// two get Shift+Insert together with a write to the primary selection, and anything else, or an
// unknown focus, gets Control+V. Names are matched whole, so a name that only starts like a
// terminal's gets Control+V.
TEST_F(PasteQueue, TheChordFollowsTheApplicationInFront) {
  struct Case {
    std::vector<std::string> focused;
    Key key;
    std::uint8_t modifiers;
    bool primary;
  };
  const std::uint8_t control_shift = platform::mods::Control | platform::mods::Shift;
  const Case cases[] = {
      {{"gnome-terminal-server", "Gnome-terminal"}, Key::V, control_shift, false},
      {{"org.kde.konsole"}, Key::V, control_shift, false},
      {{"foot"}, Key::V, control_shift, false},
      {{"st-256color", "st-256color"}, Key::V, control_shift, false},
      {{"Alacritty"}, Key::V, control_shift, false},
      // No key pastes the clipboard there: the primary selection with Shift+Insert.
      {{"xterm", "XTerm"}, Key::Insert, platform::mods::Shift, true},
      {{"urxvt", "URxvt"}, Key::Insert, platform::mods::Shift, true},
      {{"gedit", "Gedit"}, Key::V, platform::mods::Control, false},
      {{"terminal-notes"}, Key::V, platform::mods::Control, false},  // a name only starting like one
      {{}, Key::V, platform::mods::Control, false},                  // focus unknown
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.focused));
    desk.keyboard.set_focused_app_names(c.focused);
    const auto keys_before = desk.keyboard.posted().size();
    const auto primary_before = pasteboard.primary_writes().size();
    queue({"x"});
    app::paste_one_queued_item(*desk.app);
    auto keys = desk.keyboard.posted();
    ASSERT_EQ(keys.size(), keys_before + 2);
    EXPECT_EQ(keys[keys_before].key, c.key);
    EXPECT_EQ(keys[keys_before].modifiers, c.modifiers);
    EXPECT_EQ(keys[keys_before + 1].modifiers, c.modifiers);
    EXPECT_EQ(pasteboard.primary_writes().size(), primary_before + (c.primary ? 1 : 0));
    EXPECT_EQ(written().back(), "x");  // the clipboard holds the text in every case
  }
}

// If V is still held from the shortcut, the chord waits for its release, up to a limit. A 150 ms
// hold puts the press at 156 ms, on the first poll after the release. A 1000 ms hold puts it at
// 500 ms, because the 400 ms limit ends the wait first.
TEST_F(PasteQueue, WaitsForTheVKeyUpToItsLimit) {
  struct Case {
    const char* name;
    int held_ms;  // after the press
    int posted_at_ms;
  };
  const Case cases[] = {
      {"released early: the next poll", 150, 156},
      {"held a full second: after the 400 ms limit", 1000, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    queue({"x"});
    auto t0 = desk.clock.steady_now();
    desk.keyboard.hold_until(Key::V, t0 + milliseconds(c.held_ms));
    auto before = desk.keyboard.posted().size();
    app::paste_one_queued_item(*desk.app);
    auto keys = desk.keyboard.posted();
    ASSERT_EQ(keys.size(), before + 2);
    EXPECT_EQ(keys[before].at - t0, milliseconds(c.posted_at_ms));
  }
}

// A refused write is tried five times, with sleeps growing by 20 ms (20, 40, 60, 80, 100), and
// then logged. The item goes back in front, so the order stays a, b. LAST_COPIED_BY_APP is
// untouched, one queue-updated is sent and no keys are posted.
TEST_F(PasteQueue, RefusedWritesPutTheTextBack) {
  queue({"a", "b"});
  pasteboard.fail_writes(true);
  auto before = desk.clock.sleeps().size();
  ::testing::internal::CaptureStderr();
  app::paste_one_queued_item(*desk.app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to set clipboard after 5 attempts\n");
  EXPECT_EQ(sleeps_since(before), (std::vector<nanoseconds>{milliseconds(20), milliseconds(40), milliseconds(60),
                                                             milliseconds(80), milliseconds(100)}));
  EXPECT_EQ(app::queue_items(*desk.app), (Strings{"a", "b"}));
  EXPECT_FALSE(app::capture_state(*desk.app).QUEUE_PASTE_ACTIVE.load());
  EXPECT_EQ(app::capture_state(*desk.app).LAST_COPIED_BY_APP.get(), "earlier own copy");  // nothing of ours was written
  EXPECT_EQ(desk.events(), Strings{"queue-updated"});
  EXPECT_TRUE(desk.keyboard.posted().empty());
}

// Either keyboard step failing logs the same line and puts the item back. That sends two
// queue-updated events, one for the take and one for the return. Each loop resets the queue and
// events and clears the failure, so the next step is tested on its own.
TEST_F(PasteQueue, KeysThatCannotBePostedKeepTheText) {
  for (const char* op : {"prepare_synthetic", "post_key"}) {
    SCOPED_TRACE(op);
    clear_queue_and_events();
    queue({"a", "b"});
    desk.keyboard.failures().set(op, "no XTEST");
    ::testing::internal::CaptureStderr();
    app::paste_one_queued_item(*desk.app);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to post Command-V\n");
    desk.keyboard.failures().clear(op);
    EXPECT_EQ(app::queue_items(*desk.app), (Strings{"a", "b"}));
    EXPECT_EQ(desk.events(), (Strings{"queue-updated", "queue-updated"}));
    EXPECT_FALSE(app::capture_state(*desk.app).QUEUE_PASTE_ACTIVE.load());
  }
}

// Without trust, the item stays queued and the pages are told. The accessibility prompt is posted
// to the scheduler and runs only once this thread is marked as the main thread and the app drains.
// After trust is granted, the next press pastes.
TEST_F(PasteQueue, NotTrustedLeavesTheQueueAndPromptsOnTheMainThread) {
  queue({"a"});
  desk.accessibility.set_trusted(false);
  app::paste_one_queued_item(*desk.app);
  EXPECT_EQ(desk.events(), Strings{"paste-queue-needs-accessibility"});
  EXPECT_EQ(app::queue_items(*desk.app), Strings{"a"});
  EXPECT_TRUE(desk.accessibility.prompts().empty());  // posted, not run here
  desk.app->scheduler().set_main_thread(std::this_thread::get_id());
  desk.app->drain();
  ASSERT_EQ(desk.accessibility.prompts().size(), 1u);

  desk.accessibility.set_trusted(true);  // granted: the next press pastes
  app::paste_one_queued_item(*desk.app);
  EXPECT_EQ(written(), Strings{"a"});
}

// Four presses 100 ms apart against three items reach the worker in order. The fourth finds the
// queue empty, and the test polls until all four events have arrived.
TEST_F(PasteQueue, PressesReachTheWorkerOneAtATimeInOrder) {
  queue({"a", "b", "c"});
  for (int i = 0; i < 4; ++i) {
    app::paste_next_item(*desk.app);
    desk.advance(milliseconds(100));
  }
  for (int i = 0; i < 1000 && desk.events().size() < 4; ++i) std::this_thread::sleep_for(milliseconds(2));
  EXPECT_EQ(written(), (Strings{"a", "b", "c"}));
  EXPECT_EQ(desk.events(), (Strings{"queue-updated", "queue-updated", "queue-updated", "queue-empty"}));
}

}  // namespace
