/*
 * Tests how app::command_dispatcher routes a named call through a CommandRegistry. A Sync command
 * answers inside the call, a Task command answers when the scheduler runs its tasks, and a Serial
 * command runs on the pool one call at a time in call order. DispatcherTest builds a bare SimApp
 * with queued tasks and three test commands. Its dispatch helper stores the answer callback's
 * result in a shared Answer and reports whether the name was taken. Further cases compare the real
 * registry with the catalogue, and check on a started core that a sync command answers while a
 * task waits for the database.
 */
#include <atomic>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "app/args.hpp"
#include "app/catalogue.hpp"
#include "compose/module_commands.hpp"
#include "app/dispatcher.hpp"
#include "core_fixture.hpp"

namespace coretest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Queued mode keeps Task-route commands from running until scheduler().run_tasks() is called.
shell::sim::SimOptions queued_tasks() {
  shell::sim::SimOptions options;
  options.tasks = shell::sim::TaskMode::Queued;
  return options;
}

// A bare SimApp with a registry of test commands.
struct DispatcherTest : ::testing::Test {
  platform::sim::ManualClock clock;
  shell::sim::SimApp app{shell::AppConfig{}, platform::Platform{}, clock, queued_tasks()};
  app::CommandRegistry registry;
  int runs = 0;

  void SetUp() override {
    registry.add({"sync_echo", app::Route::Sync, [this](app::CommandContext& ctx) -> util::Result<Json> {
                    ++runs;
                    app::ArgReader in(ctx);
                    auto id = in.integer("id");
                    // ArgReader gathers argument errors; failure() turns them into the command's
                    // error result.
                    if (!in.ok()) return in.failure();
                    // The answer echoes the calling window, which dispatch always gives as
                    // "notch".
                    return Json{{"id", id}, {"window", ctx.window}};
                  }});
    registry.add({"task_echo", app::Route::Task, [this](app::CommandContext& ctx) -> util::Result<Json> {
                    ++runs;
                    app::ArgReader in(ctx);
                    auto id = in.integer("id");
                    if (!in.ok()) return in.failure();
                    return Json(id);
                  }});
    registry.add({"throws", app::Route::Sync, [](app::CommandContext&) -> util::Result<Json> {
                    throw std::runtime_error("boom");
                  }});
  }

  // Held by shared_ptr because the callback may fire after dispatch returns; an empty value means
  // no answer has come yet.
  struct Answer {
    std::optional<util::Result<Json>> value;
  };
  std::shared_ptr<Answer> dispatch(const std::string& name, Json args, bool* known = nullptr) {
    auto answer = std::make_shared<Answer>();
    shell::Invocation call{"notch", name, std::move(args), [answer](util::Result<Json> r) { answer->value.emplace(std::move(r)); }};
    // Returns whether the name was in the registry; known is written only when the caller asked
    // for it.
    bool k = app::command_dispatcher(registry, app, std::move(call));
    if (known) *known = k;
    return answer;
  }
};

TEST_F(DispatcherTest, UnknownNameIsNotTakenAndNothingRuns) {
  bool known = true;
  auto answer = dispatch("get_clip", Json::object(), &known);
  EXPECT_FALSE(known);
  // An unknown name is not taken: the dispatcher never calls back, leaving the not-found answer to
  // whoever is next.
  EXPECT_FALSE(answer->value.has_value());
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(app::command_not_found("get_clip"), "Command get_clip not found");
}

TEST_F(DispatcherTest, NamesMatchByteForByte) {
  // Names are matched exactly: case, a trailing space, a prefix and the empty name all miss.
  for (const char* name : {"Sync_echo", "sync_echo ", "plugin:sync_echo", ""}) {
    bool known = true;
    dispatch(name, Json::object(), &known);
    EXPECT_FALSE(known) << name;
  }
}

TEST_F(DispatcherTest, SyncCommandAnswersInsideTheCall) {
  // Keys the command does not read are ignored.
  auto answer = dispatch("sync_echo", {{"id", 7}, {"extra", "ignored"}});
  ASSERT_TRUE(answer->value.has_value());
  ASSERT_TRUE(answer->value->ok());
  EXPECT_EQ(answer->value->value(), (Json{{"id", 7}, {"window", "notch"}}));
}

TEST_F(DispatcherTest, TaskCommandAnswersLaterAndItsArgumentErrorsToo) {
  auto good = dispatch("task_echo", {{"id", 3}});
  auto bad = dispatch("task_echo", {{"id", "3"}});
  EXPECT_FALSE(good->value.has_value());
  EXPECT_FALSE(bad->value.has_value());
  // Neither command has run yet, so even the bad argument is found only inside the task; run_tasks
  // then runs both.
  EXPECT_EQ(runs, 0) << "task commands read their arguments inside the task";
  EXPECT_EQ(app.scheduler().run_tasks(), 2u);
  ASSERT_TRUE(good->value && good->value->ok());
  EXPECT_EQ(good->value->value(), Json(3));
  ASSERT_TRUE(bad->value && !bad->value->ok());
  EXPECT_EQ(bad->value->error().rfind("invalid args `id` for command `task_echo`: invalid type:", 0), 0u);
}

TEST_F(DispatcherTest, ExceptionBecomesTheErrorText) {
  auto answer = dispatch("throws", Json::object());
  ASSERT_TRUE(answer->value.has_value());
  ASSERT_FALSE(answer->value->ok());
  EXPECT_EQ(answer->value->error(), "boom");
}

TEST_F(DispatcherTest, HookAnswersNotFoundForOtherNames) {
  // Unlike command_dispatcher, the hook answers unknown names itself, with an empty registry here.
  auto hook = app::make_command_hook(std::make_shared<app::CommandRegistry>());
  std::optional<util::Result<Json>> answer;
  hook(app, shell::Invocation{"main", "get_clip", Json::object(), [&](util::Result<Json> r) { answer.emplace(std::move(r)); }});
  ASSERT_TRUE(answer && !answer->ok());
  EXPECT_EQ(answer->error(), "Command get_clip not found");
}

TEST(CatalogueTest, RegistryHoldsEveryCatalogueCommandOnItsRoute) {
  auto registry = app::build_command_registry();
  EXPECT_THAT(app::catalogue_differences(*registry), IsEmpty());
}

TEST(CatalogueTest, DifferencesAreNamed) {
  app::CommandRegistry registry;
  // Only the core commands plus one extra, so the differences name both the extra command and a
  // missing one.
  app::register_core_commands(registry);
  registry.add({"get_clip", app::Route::Sync, [](app::CommandContext&) { return util::Result<Json>(nullptr); }});
  auto diffs = app::catalogue_differences(registry);
  EXPECT_NE(std::find(diffs.begin(), diffs.end(), "not in the catalogue: get_clip"), diffs.end());
  EXPECT_NE(std::find(diffs.begin(), diffs.end(), "missing: notch_open"), diffs.end());
}

}  // namespace
}  // namespace coretest

namespace coretest {
namespace {

TEST_F(CoreTest, SyncCommandWithoutTheDatabaseIsAnsweredWhileATaskWaitsForIt) {
  // Pool mode runs tasks on threads, so the test can hold the database while a task waits for it.
  ASSERT_EQ(start(test_steps(), test_config(), shell::sim::TaskMode::Pool), 0) << errors.str();
  std::optional<util::Result<Json>> clips;
  std::mutex m;
  std::condition_variable cv;
  {
    auto held = db().lock();  // the watcher, say, holds DbState
    app().invoke("main", "get_clips", Json::object(), [&](util::Result<Json> r) {
      std::lock_guard lock(m);
      clips.emplace(std::move(r));
      cv.notify_all();
    });
    app().drain();
    // Called from the control window, this sync command needs no DbState, so it answers while the
    // lock is held.
    auto island = call("get_notch_island", Json::object(), "control");
    ASSERT_TRUE(island.ok()) << island.error();
    EXPECT_TRUE(island->is_array());
    std::lock_guard lock(m);
    EXPECT_FALSE(clips.has_value()) << "get_clips answered while DbState was held";
  }
  std::unique_lock lock(m);
  // Once the lock is released the queued get_clips can run; it is given up to 10 s.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return clips.has_value(); }));
  EXPECT_TRUE(clips->ok());
}

// The serial route: calls run off the main loop on the pool, never two at once, and
// answer in call order (an image copy followed by a text copy leaves the text).
TEST(SerialRoute, RunsOneAtATimeInCallOrderOffTheMainLoop) {
  platform::sim::ManualClock clock;
  shell::sim::SimApp app{shell::AppConfig{}, platform::Platform{}, clock, {shell::sim::TaskMode::Pool, 4, nullptr}};
  app::CommandRegistry registry;
  std::mutex mutex;
  std::vector<std::int64_t> ran, answered;
  std::atomic<int> running{0};
  bool overlapped = false, on_main = false;
  registry.add({"serial", app::Route::Serial, [&](app::CommandContext& ctx) -> util::Result<Json> {
                  app::ArgReader in(ctx);
                  auto id = in.integer("id");
                  if (!in.ok()) return in.failure();
                  // A second call entering while one runs makes fetch_add return nonzero and marks
                  // an overlap.
                  if (running.fetch_add(1) != 0) overlapped = true;
                  if (ctx.app.is_main_thread()) on_main = true;
                  // Later calls must wait for this one, however long it takes.
                  std::this_thread::sleep_for(std::chrono::milliseconds(id % 3 == 0 ? 20 : 1));
                  {
                    std::lock_guard lock(mutex);
                    ran.push_back(id);
                  }
                  running.fetch_sub(1);
                  return Json(id);
                }});
  // Every third id sleeps 20 ms and the others 1 ms, so calls running in parallel on the pool
  // would likely finish out of order.
  constexpr int kCalls = 24;
  for (int i = 0; i < kCalls; ++i) {
    shell::Invocation call{"popup", "serial", Json{{"id", i}}, [&](util::Result<Json> r) {
                             std::lock_guard lock(mutex);
                             answered.push_back(r.ok() ? r->get<std::int64_t>() : -1);
                           }};
    ASSERT_TRUE(app::command_dispatcher(registry, app, std::move(call)));
  }
  // Polls up to 500 times, 10 ms apart, about 5 s, for all 24 answers.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mutex);
      if (answered.size() == kCalls) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::vector<std::int64_t> in_order(kCalls);
  std::iota(in_order.begin(), in_order.end(), 0);
  std::lock_guard lock(mutex);
  EXPECT_EQ(ran, in_order);
  EXPECT_EQ(answered, in_order);
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(on_main);
}

}  // namespace
}  // namespace coretest
