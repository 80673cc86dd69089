// The watcher's poll wait ends early when the clipboard reports a change; without reports
// the 100 ms poll goes on as before, and the stand-aside and repeat rules keep their timing.
#include <functional>
#include <memory>

#include "capture_fixture.hpp"

namespace capture_test {
namespace {

using Sleeps = std::vector<std::chrono::nanoseconds>;

class WatcherWakeTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    watcher.emplace(clipboard::WatcherDeps{pasteboard, db, sinks, clock, capture, [this] { return home; },
                                           [](std::function<void()>) {}});
  }

  // During the next 100 ms poll wait, another application copies `text` (once).
  void copy_during_next_poll_wait(const std::string& text) {
    // The clock runs a copy of the hook: the flag lives outside it.
    auto done = std::make_shared<bool>(false);
    clock.on_sleep([this, text, done](std::chrono::nanoseconds d) {
      if (*done || d != 100ms) return;
      *done = true;
      pasteboard.copy_text(text);
    });
  }
  // The poll waits (100 ms or ended at once) the watcher made since `from`.
  Sleeps poll_waits_since(std::size_t from) const {
    Sleeps out;
    const auto all = clock.sleeps();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i] == 100ms || all[i] == 0ns) out.push_back(all[i]);
    }
    return out;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& [content, category] : clips()) out.push_back(content);
    return out;
  }

  std::optional<clipboard::Watcher> watcher;
};

TEST_F(WatcherWakeTest, ReportedChangeEndsTheWaitElsePollingFindsItAfter100Ms) {
  struct Case {
    const char* name;
    bool reports;
    Sleeps waits;  // the idle pass's wait, then the storing pass's
  };
  const Case cases[] = {
      {"with reports", true, {0ns, 100ms}},
      {"without reports", false, {100ms, 100ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_capture_state();
    exec("DELETE FROM clips");
    pasteboard.set_reports_changes(c.reports);
    watcher->start();
    const auto from = clock.sleeps().size();
    const auto idle_since = clock.steady_now();

    copy_during_next_poll_wait(std::string("copied ") + c.name);
    watcher->poll_once();  // nothing new: waits, and the copy comes meanwhile
    EXPECT_EQ(clock.steady_now() - idle_since, c.reports ? 0ns : std::chrono::nanoseconds(100ms));
    EXPECT_TRUE(clips().empty());

    watcher->poll_once();
    EXPECT_EQ(texts(), (std::vector<std::string>{std::string("copied ") + c.name}));
    EXPECT_EQ(poll_waits_since(from), c.waits);
    clock.on_sleep({});
  }
}

TEST_F(WatcherWakeTest, OnlyChangesAfterTheLoopTopShortenTheWait) {
  watcher->start();
  // A copy before the pass is read by it; the pass's own wait stays whole.
  pasteboard.copy_text("before the pass");
  const auto from = clock.sleeps().size();
  watcher->poll_once();
  EXPECT_EQ(poll_waits_since(from), (Sleeps{100ms}));

  // A copy while a change is being read is not lost: the wait after it ends at once and the
  // next pass stores it.
  pasteboard.on_open([this](int) {
    pasteboard.on_open({});
    pasteboard.copy_text("during the read");
  });
  pasteboard.copy_text("read first");
  const auto from_read = clock.sleeps().size();
  watcher->poll_once();
  EXPECT_EQ(poll_waits_since(from_read), (Sleeps{0ns}));
  watcher->poll_once();
  EXPECT_EQ(texts(), (std::vector<std::string>{"before the pass", "during the read"}));
}

TEST_F(WatcherWakeTest, WakingNeverCutsTheStandAsideOrTheRepeatWindow) {
  watcher->start();
  // While the program writes the clipboard, a wake only brings the next check sooner.
  capture.PASTE_IN_PROGRESS = true;
  copy_during_next_poll_wait("while we write");
  const int opens = pasteboard.opens();
  watcher->poll_once();
  watcher->poll_once();
  EXPECT_EQ(pasteboard.opens(), opens) << "the clipboard was read while standing aside";
  EXPECT_TRUE(clips().empty());
  capture.PASTE_IN_PROGRESS = false;
  watcher->poll_once();
  EXPECT_EQ(texts(), (std::vector<std::string>{"while we write"}));

  // The same text again, reported at once: still within the 1 s repeat window.
  copy_during_next_poll_wait("while we write");
  watcher->poll_once();
  watcher->poll_once();
  EXPECT_EQ(clips().size(), 1u);
}

}  // namespace
}  // namespace capture_test
