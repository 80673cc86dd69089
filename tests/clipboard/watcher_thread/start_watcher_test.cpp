// The real watcher thread on the real clock: a program of its own, since the thread runs
// until the process ends and would otherwise share the capture memories with other tests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <variant>

#include "clipboard/capture_state.hpp"
#include "clipboard/watcher.hpp"
#include "database/store.hpp"
#include "platform/sim/sim_pasteboard.hpp"

namespace {

using namespace std::chrono_literals;

class CountingSinks final : public clipboard::CaptureSinks {
 public:
  void emit(std::string_view event) override {
    if (event == "clips-changed") ++changes;
  }
  void announce_copy(database::DbLock& lock, const std::string&, const std::string&) override {
    last_row = database::last_insert_rowid(lock);
  }
  std::optional<std::string> announce_image(const clipboard::ClipboardImage&) override { return std::nullopt; }
  void image_saved(database::DbLock&, const clipboard::ClipboardImage&, const std::optional<std::string>&) override {}
  void handle_new_copy(const std::string&) override {}

  std::atomic<int> changes{0};
  std::atomic<std::int64_t> last_row{0};
};

template <class F>
bool eventually(F done) {
  for (int i = 0; i < 200 && !done(); ++i) std::this_thread::sleep_for(25ms);
  return done();
}

TEST(StartWatcher, CapturesCopiesOnItsOwnThread) {
  char tmpl[] = "/tmp/quorvel-watcher-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  auto opened = database::open_database({dir / "data", dir / "tmp"});
  ASSERT_TRUE(std::holds_alternative<database::Connection>(opened));
  // Never destroyed: the thread outlives the test body.
  auto* db = new database::DbState(std::get<database::Connection>(std::move(opened)));
  auto* pasteboard = new platform::sim::SimPasteboard;
  auto* sinks = new CountingSinks;
  auto* capture = new clipboard::CaptureState;
  pasteboard->copy_text("there before");

  ASSERT_TRUE(clipboard::start_watcher({*pasteboard, *db, *sinks, util::system_clock(), *capture}).ok());
  ASSERT_TRUE(eventually([&] { return capture->LAST_WATCHER_TEXT.get() == "there before"; }));
  std::this_thread::sleep_for(200ms);  // let the start-up absorb finish before the next copy

  pasteboard->copy_text("first copy");
  ASSERT_TRUE(eventually([&] { return sinks->changes.load() == 1; }));
  pasteboard->copy_text("second copy");
  ASSERT_TRUE(eventually([&] { return sinks->changes.load() == 2; }));
  EXPECT_EQ(sinks->last_row.load(), 2);
  auto lock = db->lock();
  EXPECT_EQ(database::get_clip_content(lock, 1).value(), "first copy");
}

}  // namespace
