// The watcher thread, task-route commands and synchronous commands running together on the
// simulated shell with a real main-loop thread and task pool. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.hpp"
#include "app/capture_sinks.hpp"
#include "compose/run.hpp"
#include "clipboard/capture_state.hpp"
#include "clipboard/watcher.hpp"
#include "config/app_context.hpp"
#include "database/store.hpp"
#include "platform/sim/sim_pasteboard.hpp"
#include "shell/sim/sim_runner.hpp"

namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Three caller threads, a clipboard writer and the watcher share one store and the main loop for
// three seconds; the run passes when no call is left without an answer, at least one call is
// answered, and the watcher stored at least one clip.
TEST(ConcurrencyCore, WatcherTasksAndSyncCommandsTogether) {
  // mkdtemp replaces the trailing XXXXXX in place, so the buffer must be writable, and the
  // returned path is the folder it created.
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-conc-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(pattern.data());
  util::Clock& clock = util::system_clock();
  platform::sim::SimPasteboard pasteboard;
  platform::Platform platform;
  platform.pasteboard = &pasteboard;

  shell::sim::SimRunnerOptions options;
  options.app.tasks = shell::sim::TaskMode::Pool;
  shell::sim::SimRunner runner(platform, clock, options);
  app::RunOptions run;
  run.build_context = [] { return config::build_app_context(); };
  run.steps = app::default_setup_steps();
  run.steps.open_database = [&dir](shell::App& a) { return database::open_database({dir, dir / "tmp"}, a.clock()); };
  // The setup's own watcher is replaced by a no-op that reports success, because a watcher is
  // started on a thread of its own below.
  run.steps.start_watcher = [](shell::App&, database::DbState) -> util::Result<void> { return {}; };
  // Steps set to nullptr are left out of setup, so no update checks, notch or shortcuts run here.
  run.steps.start_update_checks = nullptr;
  run.steps.notch_init = nullptr;
  run.steps.register_shortcuts = nullptr;
  // Setup must finish before the main loop is started on its own thread below.
  ASSERT_EQ(app::run(runner, std::move(run)), 0);
  shell::sim::SimApp& sim = *runner.app();
  sim.set_download_dir((dir / "Downloads").string());
  // The watcher, the final stats check and the callers' commands all work on this same store
  // state.
  auto db = *sim.state().get<database::DbState>();

  std::thread loop([&sim] { sim.run_loop(); });

  std::atomic<bool> stop{false};
  app::AppCaptureSinks sinks(sim, app::CaptureHooks{});
  std::thread watcher([&] {
    // The watcher writes through the same sinks and capture state that the commands read and
    // change, which is the sharing being exercised.
    clipboard::Watcher w(clipboard::WatcherDeps{pasteboard, db, sinks, clock, app::capture_state(sim)});
    w.start();
    while (!stop.load()) w.poll_once();
  });
  // Each copy has new text, so the watcher has fresh content to store every 30 ms.
  std::thread copier([&] {
    for (int i = 0; !stop.load(); ++i) {
      pasteboard.copy_text("copy " + std::to_string(i));
      std::this_thread::sleep_for(30ms);
    }
  });

  std::atomic<int> answered{0}, unanswered{0};
  // Only the "no answer" error counts as unanswered; any other error, such as a command on a clip
  // another thread just deleted, still counts as answered.
  auto count = [&](const util::Result<Json>& r) {
    if (!r.ok() && r.error() == "no answer") ++unanswered;
    else ++answered;
  };
  std::vector<std::thread> callers;
  callers.emplace_back([&] {
    while (!stop.load()) {
      auto clips = sim.call("main", "get_clips");
      count(clips);
      if (clips.ok() && !clips->empty()) {
        // Index 3 of a listed row is its id, since rows serialize as content, category,
        // created_at, id and so on.
        auto id = (*clips)[0][3];
        count(sim.call("popup", "get_clip_content", {{"id", id}}));
        count(sim.call("main", "toggle_pin", {{"id", id}}));
        count(sim.call("main", "set_clip_timer", {{"id", id}, {"durationSecs", 3600}}));
      }
      count(sim.call("main", "get_clip_stats"));
    }
  });
  callers.emplace_back([&] {
    for (int i = 0; !stop.load(); ++i) {
      // The pause flag alternates every round, so about half the rounds run with capture paused
      // while the watcher polls.
      count(sim.call("control", "set_clipboard_paused", {{"paused", i % 2 == 0}}));
      count(sim.call("main", "copy_clip", {{"content", "ours " + std::to_string(i)}}));
      count(sim.call("main", "get_clipboard_paused"));
      // Longer than the 120 ms own-copy flag, so the watcher gets turns to store copies; not a
      // multiple of its 100 ms poll either, or with fast writes every poll can land inside the
      // flag's window.
      std::this_thread::sleep_for(175ms);
    }
  });
  callers.emplace_back([&] {
    while (!stop.load()) {
      auto clips = sim.call("main", "get_clips_by_category", {{"category", "text"}});
      count(clips);
      // Once more than 20 text clips are listed, the last listed one is deleted, so deletes keep
      // racing with the watcher's inserts.
      if (clips.ok() && clips->size() > 20) count(sim.call("main", "delete_clip", {{"id", clips->back()[3]}}));
      std::this_thread::sleep_for(10ms);
    }
  });

  std::this_thread::sleep_for(3s);
  // Every thread checks stop at the top of each round, so after this store each one finishes its
  // current round and leaves.
  stop.store(true);
  for (auto& t : callers) t.join();
  copier.join();
  watcher.join();
  // No call may be left unanswered: a deadlock would leave callers waiting.
  EXPECT_EQ(unanswered.load(), 0);
  EXPECT_GT(answered.load(), 0);
  {
    // The watcher has been joined, so this count sees everything it stored.
    auto lock = db.lock();
    EXPECT_GT(database::clip_stats(lock).total, 0) << "the watcher stored nothing";
  }
  // exit is posted to the main thread, which ends run_loop so the loop thread can be joined.
  sim.run_on_main_thread([&sim] { sim.exit(0); });
  loop.join();
  EXPECT_EQ(sim.exit_status(), std::optional<int>(0));
  std::filesystem::remove_all(dir);
}

}  // namespace
