#pragma once
// The core started on the simulated shell: a temporary data folder, a scriptable clipboard,
// a manual clock, the real setup steps except the watcher thread (tests run the watcher a
// pass at a time instead) and the real command hook.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/capture_sinks.hpp"
#include "compose/run.hpp"
#include "app/app_state.hpp"
#include "clipboard/capture_state.hpp"
#include "clipboard/watcher.hpp"
#include "config/app_context.hpp"
#include "database/store.hpp"
#include "notch/notch.hpp"
#include "platform/sim/manual_clock.hpp"
#include "platform/sim/sim_displays.hpp"
#include "platform/sim/sim_frontmost.hpp"
#include "platform/sim/sim_input.hpp"
#include "platform/sim/sim_pasteboard.hpp"
#include "platform/sim/sim_platform.hpp"
#include "shell/sim/sim_runner.hpp"

namespace coretest {

using Json = nlohmann::ordered_json;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-core-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline shell::AppConfig test_config() {
  auto config = config::build_app_context();
  if (config) return std::move(*config);
  ADD_FAILURE() << "no application context: " << config.error();
  return {};
}

class CoreTest : public ::testing::Test {
 public:
  void SetUp() override {
    // Rows get the database's own time stamps; "today" must be the same day.
    clock.set_wall(std::chrono::system_clock::now());
  }

  // The setup steps of a test: the real ones, the database in the temporary folder, no
  // watcher thread.
  app::SetupSteps test_steps() {
    auto steps = app::default_setup_steps();
    steps.open_database = [this](shell::App& a) {
      return database::open_database({data_dir(), dir.path() / "tmp"}, a.clock());
    };
    steps.start_watcher = [](shell::App&, database::DbState) -> util::Result<void> { return {}; };
    // The island without its tracker thread, which would outlive the test's app.
    steps.notch_init = [](shell::App& a) {
      return notch::init(a, [](shell::App&) -> util::Result<void> { return {}; });
    };
    steps.start_update_checks = nullptr;
    return steps;
  }

  std::filesystem::path data_dir() const { return dir.path() / "data"; }

  // Runs start-up; the exit status (0 when setup succeeded).
  int start(app::SetupSteps steps, shell::AppConfig config, shell::sim::TaskMode tasks = shell::sim::TaskMode::Inline) {
    platform::Platform p = sim_platform.bundle();
    shell::sim::SimRunnerOptions options;
    options.app.tasks = tasks;
    options.errors = &errors;
    runner = std::make_unique<shell::sim::SimRunner>(p, clock, options);
    app::RunOptions run;
    run.build_context = [config] { return util::Result<shell::AppConfig>(config); };
    run.steps = std::move(steps);
    run.window_event = app::default_run_options().window_event;
    run.errors = &errors;
    int status = app::run(*runner, std::move(run));
    if (status == 0) {
      app().set_download_dir((dir.path() / "Downloads").string());
      app().drain();
    }
    return status;
  }
  int start() { return start(test_steps(), test_config()); }

  shell::sim::SimApp& app() { return *runner->app(); }
  clipboard::CaptureState& capture() { return app::capture_state(app()); }
  database::DbState db() { return *app().state().get<database::DbState>(); }

  util::Result<Json> call(const std::string& cmd, Json args = Json::object(), const std::string& window = "main") {
    return app().call(window, cmd, std::move(args));
  }

  // One watcher pass, the way the watcher thread makes it.
  void watch_once() {
    if (!watcher) {
      sinks = std::make_unique<app::AppCaptureSinks>(app(), app::CaptureHooks{});
      watcher = std::make_unique<clipboard::Watcher>(clipboard::WatcherDeps{pasteboard, db(), *sinks, clock, capture()});
    }
    watcher->poll_once();
    app().drain();
  }

  std::vector<database::ClipRow> clips() {
    auto lock = db().lock();
    auto rows = database::get_all_clips(lock);
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows ? *rows : std::vector<database::ClipRow>{};
  }

  std::int64_t insert_clip(const std::string& content, const std::string& category = "text") {
    auto lock = db().lock();
    auto saved = database::save_clip(lock, content, category);
    EXPECT_TRUE(saved.ok()) << saved.error();
    return database::last_insert_rowid(lock);
  }

  // Names of the events window `label` received since the last clear.
  std::vector<std::string> events(const std::string& label = "main") { return app().event_names(label); }

  TempDir dir;
  platform::sim::ManualClock clock;
  platform::sim::SimPlatform sim_platform{clock};
  platform::sim::SimPasteboard& pasteboard = sim_platform.pasteboard;
  platform::sim::SimDisplays& displays = sim_platform.displays;
  platform::sim::SimPointer& pointer = sim_platform.pointer;
  platform::sim::SimKeyboard& keyboard = sim_platform.keyboard;
  platform::sim::SimHotKeys& hotkeys = sim_platform.hotkeys;
  platform::sim::SimAccessibility& accessibility = sim_platform.accessibility;
  platform::sim::SimFrontmost& frontmost = sim_platform.frontmost;
  std::ostringstream errors;
  std::unique_ptr<shell::sim::SimRunner> runner;
  std::unique_ptr<app::AppCaptureSinks> sinks;
  std::unique_ptr<clipboard::Watcher> watcher;
};

}  // namespace coretest
