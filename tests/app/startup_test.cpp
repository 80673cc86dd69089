/*
 * Tests the core's start-up on the simulated shell through CoreTest. They cover what the first
 * start creates (data folder, database, tray), the order of the setup steps, each replaced through
 * SetupSteps, the reset of a stored pause, ignoring clipboard content present at start, and page
 * calls held during setup. A table-driven test checks that each start-up failure writes exactly
 * one error line and ends with 101. Other tests cover how the run entry builds the context on its
 * own thread, how closing windows behaves, and whether exit empties the database's write-ahead
 * log.
 */
#include <pthread.h>

#include <fstream>
#include <thread>

#include "core_fixture.hpp"

namespace coretest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A clean first start writes nothing to the error stream, and capture begins unpaused.
TEST_F(CoreTest, FirstStartCreatesFolderDatabaseTrayAndRunsCapture) {
  ASSERT_EQ(start(), 0) << errors.str();
  EXPECT_TRUE(std::filesystem::is_regular_file(data_dir() / "quorvel.db"));
  ASSERT_TRUE(app().tray().has_value());
  EXPECT_EQ(app().tray()->tooltip, "Quorvel");
  EXPECT_EQ(app().tray()->icon_png, app().config().default_icon_png);
  EXPECT_EQ(app().tray()->app_id, app().config().identifier);
  auto paused = call("get_clipboard_paused");
  ASSERT_TRUE(paused.ok()) << paused.error();
  EXPECT_EQ(*paused, Json(false));
  EXPECT_EQ(errors.str(), "");
}

// Every step is replaced by a recorder. The absorb and watcher recorders also check when DbState
// becomes visible in the app state: absent during absorb, present when the watcher starts.
TEST_F(CoreTest, StepsRunInOrder) {
  std::vector<std::string> order;
  auto steps = test_steps();
  // Records the step name, then forwards all arguments to the original step so the real database
  // is still opened.
  auto wrap = [&order](const char* name, auto fn) {
    return [&order, name, fn](auto&&... args) {
      order.push_back(name);
      return fn(std::forward<decltype(args)>(args)...);
    };
  };
  steps.open_database = wrap("open", steps.open_database);
  steps.absorb_clipboard = [&](shell::App& a) {
    EXPECT_EQ(a.state().get<database::DbState>(), nullptr) << "DbState published before absorb";
    order.push_back("absorb");
  };
  steps.start_watcher = [&](shell::App& a, database::DbState) -> util::Result<void> {
    EXPECT_NE(a.state().get<database::DbState>(), nullptr) << "watcher started before DbState was published";
    order.push_back("watcher");
    return {};
  };
  steps.configure_panel = [&](shell::Window& w, bool hide) {
    order.push_back("panel " + w.label() + (hide ? " hidden-buttons" : ""));
  };
  steps.configure_popup_spaces = [&](shell::Window& w) { order.push_back("spaces " + w.label()); };
  steps.register_shortcuts = [&](shell::App&) { order.push_back("shortcuts"); };
  steps.notch_init = [&](shell::App&) -> util::Result<void> {
    order.push_back("notch");
    return {};
  };
  steps.start_update_checks = [&](shell::App&) { order.push_back("updates"); };
  // In Queued mode, pool tasks wait until the app runs them, so the update step is not in the list
  // yet.
  ASSERT_EQ(start(steps, test_config(), shell::sim::TaskMode::Queued), 0) << errors.str();
  // The update task runs detached on the pool, after setup returned.
  EXPECT_THAT(order, ElementsAre("open", "absorb", "watcher", "panel popup", "spaces popup", "panel settings",
                                 "panel control hidden-buttons", "shortcuts", "notch"));
  EXPECT_TRUE(app().tray().has_value());
  // Running the queued tasks executes the detached update task, which puts "updates" last.
  app().run_until_idle();
  EXPECT_EQ(order.back(), "updates");
  // The popup ignores the pointer while hidden, before its panel set-up.
  auto ops = app().window("popup")->op_names();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.front(), "set_ignore_cursor_events");
}

// The block stores a paused setting and closes that connection before start; the wrapper also sets
// the in-memory flag. Start-up must clear both.
TEST_F(CoreTest, StoredPauseIsResetAtStart) {
  {
    std::filesystem::create_directories(data_dir());
    auto opened = database::open_database({data_dir(), dir.path() / "tmp"}, clock);
    ASSERT_TRUE(std::holds_alternative<database::Connection>(opened));
    database::DbState state(std::move(std::get<database::Connection>(opened)));
    auto lock = state.lock();
    ASSERT_TRUE(database::set_setting(lock, "clipboard_paused", "true").ok());
  }
  auto steps = test_steps();
  steps.open_database = [open = steps.open_database](shell::App& a) {
    app::capture_state(a).CLIPBOARD_PAUSED.store(true);  // paused before setup runs
    return open(a);
  };
  ASSERT_EQ(start(std::move(steps), test_config()), 0) << errors.str();
  EXPECT_FALSE(capture().CLIPBOARD_PAUSED.load());
  auto lock = db().lock();
  EXPECT_EQ(database::get_setting(lock, "clipboard_paused"), std::optional<std::string>("false"));
}

// Text already on the clipboard at start is not stored, even after three watcher passes. The next
// copy, made after the clock moves 2 s, becomes the only row.
TEST_F(CoreTest, TextOnTheClipboardAtStartIsNotStoredButTheNextCopyIs) {
  pasteboard.copy_text("there before start");
  ASSERT_EQ(start(), 0) << errors.str();
  for (int i = 0; i < 3; ++i) watch_once();
  EXPECT_TRUE(clips().empty());
  pasteboard.copy_text("copied after start");
  clock.advance(std::chrono::seconds(2));
  watch_once();
  auto rows = clips();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].content, "copied after start");
}

// Without a settings window, only popup and control get panel set-up, and the tray is still built.
TEST_F(CoreTest, ConfigurationWithoutSettingsWindowStillStarts) {
  auto config = test_config();
  std::erase_if(config.windows, [](const shell::WindowConfig& w) { return w.label == "settings"; });
  std::vector<std::string> panels;
  auto steps = test_steps();
  steps.configure_panel = [&](shell::Window& w, bool) { panels.push_back(w.label()); };
  ASSERT_EQ(start(steps, config), 0) << errors.str();
  EXPECT_THAT(panels, ElementsAre("popup", "control"));
  EXPECT_TRUE(app().tray().has_value());
}

// The call made during register_shortcuts is held; the assertion shows it was answered by the time
// start returned.
TEST_F(CoreTest, PageCallsWaitUntilSetupHasReturned) {
  auto steps = test_steps();
  std::optional<util::Result<Json>> answer;
  steps.register_shortcuts = [&](shell::App& a) {
    static_cast<shell::sim::SimApp&>(a).invoke("main", "get_clipboard_paused", Json::object(),
                                               [&](util::Result<Json> r) { answer.emplace(std::move(r)); });
    static_cast<shell::sim::SimApp&>(a).drain();
  };
  ASSERT_EQ(start(steps, test_config()), 0) << errors.str();
  ASSERT_TRUE(answer.has_value()) << "the held call was never served";
  EXPECT_TRUE(answer->ok());
}

// One row per start-up failure that can be produced here: the line written and status 101.
struct FailureCase {
  // Used as the test name suffix.
  const char* name;
  // Prepares the failure, either on disk under the data folder or by replacing a step.
  std::function<void(CoreTest&, app::SetupSteps&)> arrange;
  // Text the single error line must start with.
  const char* line_prefix;
};

class StartupFailureTest : public CoreTest, public ::testing::WithParamInterface<FailureCase> {};

// The output must be exactly one line: its first newline is its last character.
TEST_P(StartupFailureTest, WritesOneLineAndEnds101) {
  auto steps = test_steps();
  GetParam().arrange(*this, steps);
  EXPECT_EQ(start(steps, test_config()), 101);
  std::string out = errors.str();
  EXPECT_THAT(out, StartsWith(GetParam().line_prefix));
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "not exactly one line: " << out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupFailureTest,
    ::testing::Values(
        FailureCase{"DataFolderIsAFile",
                    [](CoreTest& core, app::SetupSteps&) {
                      std::ofstream(core.data_dir()) << "not a folder";
                    },
                    "failed to create app data directory: "},
        FailureCase{"DatabaseFileIsNotADatabase",
                    [](CoreTest& core, app::SetupSteps&) {
                      std::filesystem::create_directories(core.data_dir());
                      // 4096 bytes that are not a database, so opening succeeds but creating the
                      // tables fails.
                      std::ofstream(core.data_dir() / "quorvel.db") << std::string(4096, 'x');
                    },
                    "failed to create tables: "},
        FailureCase{"DatabaseIsAFolder",
                    [](CoreTest& core, app::SetupSteps&) {
                      // A folder at the database path makes the open itself fail.
                      std::filesystem::create_directories(core.data_dir() / "quorvel.db");
                    },
                    "failed to open database: "},
        FailureCase{"NoDataFolderResolved",
                    [](CoreTest&, app::SetupSteps& s) {
                      s.open_database = [](shell::App& a) {
                        // A relative path with several components gives no data folder, so
                        // resolving fails.
                        return database::open_app_database("not/one/component", a.clock());
                      };
                    },
                    "failed to resolve app data directory"},
        FailureCase{"WatcherThreadCannotStart",
                    [](CoreTest&, app::SetupSteps& s) {
                      s.start_watcher = [](shell::App&, database::DbState) -> util::Result<void> {
                        return util::err("Resource temporarily unavailable");
                      };
                    },
                    "failed to spawn thread: Resource temporarily unavailable"},
        FailureCase{"NotchThreadCannotStart",
                    [](CoreTest&, app::SetupSteps& s) {
                      // The step's own error text becomes the whole line, with no prefix.
                      s.notch_init = [](shell::App&) -> util::Result<void> { return util::err("failed to spawn thread"); };
                    },
                    "failed to spawn thread\n"},
        FailureCase{"TrayCannotBeBuilt",
                    [](CoreTest&, app::SetupSteps& s) {
                      s.register_shortcuts = [](shell::App& a) {
                        // The tray failure is injected by a step that runs before the tray is
                        // created, and it is reported with the "Failed to setup app" prefix.
                        static_cast<shell::sim::SimApp&>(a).failures().set("create_tray", "bad icon data");
                      };
                    },
                    "Failed to setup app: bad icon data\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A failed context build prints a fixed line without the build's own error, and the shell never
// runs, so there is no app.
TEST(RunTest, ContextBuildFailureEnds101WithoutErrorText) {
  platform::sim::ManualClock clock;
  shell::sim::SimRunner runner(platform::Platform{}, clock);
  std::ostringstream errors;
  app::RunOptions options;
  options.build_context = [] { return util::Result<shell::AppConfig>(util::err("bad embedded assets")); };
  options.errors = &errors;
  EXPECT_EQ(app::run(runner, options), 101);
  EXPECT_EQ(errors.str(), "failed to build the generated application context\n");
  EXPECT_EQ(runner.app(), nullptr) << "the shell ran although the context failed";
}

// The builder runs on a thread other than the caller's, and that thread's stack size equals
// app::CONTEXT_THREAD_STACK; pthread_getattr_np is a glibc extension.
TEST(RunTest, ContextIsBuiltOnItsOwnThreadWithAnEightMebibyteStack) {
  std::thread::id builder;
  std::size_t stack = 0;
  auto built = app::build_context_on_thread([&] {
    builder = std::this_thread::get_id();
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return util::Result<shell::AppConfig>(shell::AppConfig{});
  });
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_NE(builder, std::this_thread::get_id());
  EXPECT_EQ(stack, app::CONTEXT_THREAD_STACK);
}

// The hooks list the plugins in this fixed order and always carry setup and command handlers.
TEST(RunTest, HooksCarryThePluginsInOrder) {
  auto hooks = app::make_hooks(app::RunOptions{});
  EXPECT_THAT(hooks.plugins, ElementsAre("opener", "global-shortcut", "updater", "process"));
  EXPECT_TRUE(hooks.setup);
  EXPECT_TRUE(hooks.command);
}

// A close request on main leaves it open and keeps the app running; closing control exits with
// status 0.
TEST_F(CoreTest, ClosingControlEnds0AndClosingMainOnlyHides) {
  ASSERT_EQ(start(), 0) << errors.str();
  app().window_event("main", shell::WindowEventKind::CloseRequested);
  app().drain();
  EXPECT_FALSE(app().window("main")->closed());
  EXPECT_FALSE(app().exit_status().has_value());
  app().window_event("control", shell::WindowEventKind::CloseRequested);
  app().drain();
  EXPECT_EQ(app().exit_status(), std::optional<int>(0));
}

// 300 rows of over 2000 bytes each push the write-ahead log above 1 MiB. After exit its size must
// be 0, meaning its pages were written into the database file.
TEST_F(CoreTest, AnExitLeavesTheStoresLogEmpty) {
  ASSERT_EQ(start(), 0) << errors.str();
  {
    auto state = app().state().get<database::DbState>();
    ASSERT_NE(state, nullptr);
    auto lock = state->lock();
    for (int i = 0; i < 300; ++i)
      ASSERT_TRUE(database::save_clip(lock, "text " + std::to_string(i) + std::string(2000, 'x'), "text").ok());
  }
  const auto wal = data_dir() / "quorvel.db-wal";
  ASSERT_GT(std::filesystem::file_size(wal), 1024u * 1024u);
  app().window_event("control", shell::WindowEventKind::CloseRequested);
  app().drain();
  ASSERT_EQ(app().exit_status(), std::optional<int>(0));
  EXPECT_EQ(std::filesystem::file_size(wal), 0u) << "folded into the file";
}

}  // namespace
}  // namespace coretest
