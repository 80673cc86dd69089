/*
 * Drives the updates module through its public functions against the fixture's scripted updater.
 * It covers how checks set, replace or keep the pending update, and what the check and install
 * commands answer. It also checks the order and payloads of progress and installed events, the
 * delayed restart on the manual clock, and how the install flag refuses a second install while
 * leaving checks free. The last test checks that the three commands are registered on the expected
 * routes.
 */
#include <chrono>
#include <condition_variable>
#include <thread>

#include "compose/module_commands.hpp"
#include "fixture.hpp"

namespace updates::testing {
namespace {

using json = nlohmann::ordered_json;

// Keys are camelCase, and an absent optional is written as null rather than dropped.
TEST(UpdateRecords, SerialiseWithTheirKeysAndNulls) {
  EXPECT_EQ(AppUpdateInfo({"2.3.0", "2.2.0", "Notes"}).to_json(),
            json({{"version", "2.3.0"}, {"currentVersion", "2.2.0"}, {"notes", "Notes"}}));
  EXPECT_EQ(AppUpdateInfo({"2.3.0", "2.2.0", std::nullopt}).to_json()["notes"], nullptr);
  EXPECT_EQ(Progress({5, 9}).to_json(), json({{"downloaded", 5}, {"total", 9}}));
  EXPECT_EQ(Progress({5, std::nullopt}).to_json()["total"], nullptr);
}

TEST_F(UpdatesTest, EachSuccessfulCheckReplacesThePendingUpdate) {
  struct Step {
    CheckAnswer answer;
    std::optional<std::string> pending_after;  // version held afterwards
    bool announces;
  };
  const Step steps[] = {
      {offers("2.3.0"), "2.3.0", true},
      {fails("offline"), "2.3.0", false},  // a failed check keeps it
      {offers("2.4.0"), "2.4.0", true},
      {nothing(), std::nullopt, false},    // finding nothing clears it
      {fails("offline"), std::nullopt, false},
  };
  // Each step replaces the whole answer list, so the check sees exactly that step's answer.
  // Clearing events first means only this check's announcement is counted.
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    fake->answers = {steps[i].answer};
    app->clear_events();
    auto result = check_now(*app);
    EXPECT_EQ(result.ok(), steps[i].answer.ok());
    auto pending = get_available_update();
    // Pending is carried from step to step in process-wide state; only its version is compared.
    EXPECT_EQ(pending ? std::optional(pending->version) : std::nullopt, steps[i].pending_after);
    EXPECT_EQ(payloads(kAvailableEvent).size(), steps[i].announces ? 1u : 0u);
  }
}

TEST_F(UpdatesTest, CheckCommandAnswersInfoNullOrTheErrorText) {
  fake->answers = {offers("2.3.0")};
  // check_app_update returns the same JSON object that it announces in the available event.
  auto offered = check_app_update(*app);
  ASSERT_TRUE(offered.ok());
  EXPECT_EQ(*offered, json({{"version", "2.3.0"}, {"currentVersion", "2.2.0"}, {"notes", "Fixes"}}));
  EXPECT_EQ(payloads(kAvailableEvent), std::vector<json>{*offered});

  fake->answers = {nothing()};
  auto none = check_app_update(*app);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->is_null());

  // The updater's error text comes back unchanged as the command's error.
  fake->answers = {fails("the platform `linux-x86_64` was not found")};
  auto failed = check_app_update(*app);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "the platform `linux-x86_64` was not found");
}

TEST_F(UpdatesTest, CheckRunsEvenWhileAnInstallationRuns) {
  // The install flag is set by hand here; checking is still not blocked while an install runs.
  INSTALLING.store(true);
  fake->answers = {offers("2.3.0")};
  EXPECT_TRUE(check_app_update(*app).ok());
  EXPECT_EQ(fake->check_calls, 1);
}

TEST_F(UpdatesTest, UnbuildableUpdaterLeavesPendingAlone) {
  fake->answers = {offers("2.3.0")};
  ASSERT_TRUE(check_now(*app).ok());
  // Replacing the factory after a good check makes the next build fail. That failure leaves the
  // pending update exactly as it was.
  app->state().put(std::make_shared<UpdaterFactory>(UpdaterFactory{
      [](shell::App&) -> util::Result<std::shared_ptr<SelfUpdater>> {
        return util::err("Updater does not have any endpoints set.");
      }}));
  auto result = check_now(*app);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Updater does not have any endpoints set.");
  EXPECT_EQ(get_available_update()->version, "2.3.0");
}

TEST_F(UpdatesTest, InstallWithNothingPendingAndNothingFoundIsUpToDate) {
  // The second answer, nothing(), repeats for the install's own check as well.
  fake->answers = {offers("2.3.0"), nothing()};
  ASSERT_TRUE(check_now(*app).ok());
  ASSERT_TRUE(check_now(*app).ok());  // the second check clears the offer
  EXPECT_FALSE(get_available_update());

  auto result = install_app_update(*app);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Quorvel is already up to date.");
  // Three checks in all: the two explicit ones, plus one made by install because nothing was
  // pending.
  EXPECT_EQ(fake->check_calls, 3);
  EXPECT_FALSE(INSTALLING.load());
  EXPECT_EQ(fake->install_calls, 0);
}

TEST_F(UpdatesTest, InstallWithNothingPendingPassesTheCheckErrorOn) {
  fake->answers = {fails("Could not fetch a valid release JSON from the remote")};
  auto result = install_app_update(*app);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Could not fetch a valid release JSON from the remote");
  EXPECT_FALSE(INSTALLING.load());
}

TEST_F(UpdatesTest, SuccessfulInstallAnnouncesProgressInstalledThenRestartsAfter400ms) {
  fake->answers = {offers("2.3.0")};
  // Chunk lengths 10, 20 and 30 out of 60 are reported as running totals: 10, then 30, then 60.
  fake->chunks = {{10, 60}, {20, 60}, {30, 60}};
  std::optional<std::chrono::steady_clock::time_point> installed_at;
  int restarts_at_event = -1;
  // The listener records the manual clock and the restart count at the moment installed is sent.
  // This shows the restart comes only after that event.
  app->set_event_listener([&](const std::string&, const std::string& event, const json&) {
    if (event != kInstalledEvent) return;
    installed_at = clock.steady_now();
    restarts_at_event = app->restart_count();
  });
  shell::WindowConfig main_window;
  main_window.label = "main";
  ASSERT_TRUE(app->create_window(main_window).ok());

  auto result = install_app_update(*app);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(event_names(), (std::vector<std::string>{kAvailableEvent, kProgressEvent, kProgressEvent,
                                                     kProgressEvent, kInstalledEvent}));
  std::vector<json> expected_progress = {{{"downloaded", 10}, {"total", 60}},
                                         {{"downloaded", 30}, {"total", 60}},
                                         {{"downloaded", 60}, {"total", 60}}};
  EXPECT_EQ(payloads(kProgressEvent), expected_progress);
  EXPECT_TRUE(payloads(kInstalledEvent).at(0).is_null());
  ASSERT_TRUE(installed_at);
  EXPECT_EQ(restarts_at_event, 0);
  EXPECT_EQ(app->restart_count(), 1);
  // Exactly 400 ms passed on the manual clock between the installed event and the restart, so the
  // delay is waited on that clock.
  EXPECT_EQ(clock.steady_now() - *installed_at, std::chrono::milliseconds(400));
  EXPECT_TRUE(INSTALLING.load());  // stays set: the process is being replaced
}

TEST_F(UpdatesTest, FailedInstallClearsTheFlagKeepsThePendingUpdateAndRetriesFromZero) {
  fake->answers = {offers("2.3.0")};
  ASSERT_TRUE(check_now(*app).ok());
  // With no total known, each progress event carries a null total while downloaded is summed: 100,
  // then 150.
  fake->chunks = {{100, std::nullopt}, {50, std::nullopt}};
  fake->install_result = util::err("`Download request failed with status: 404 Not Found`");

  auto first = install_app_update(*app);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), "`Download request failed with status: 404 Not Found`");
  EXPECT_FALSE(INSTALLING.load());
  ASSERT_TRUE(get_available_update());
  EXPECT_EQ(get_available_update()->version, "2.3.0");

  auto second = install_app_update(*app);
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(fake->install_calls, 2);
  EXPECT_EQ(fake->check_calls, 1);  // the retry installs the pending update without checking
  // The retry starts counting from 100 again rather than continuing from 150.
  std::vector<json> expected = {{{"downloaded", 100}, {"total", nullptr}},
                                {{"downloaded", 150}, {"total", nullptr}},
                                {{"downloaded", 100}, {"total", nullptr}},
                                {{"downloaded", 150}, {"total", nullptr}}};
  EXPECT_EQ(payloads(kProgressEvent), expected);
  EXPECT_EQ(app->restart_count(), 0);
  EXPECT_TRUE(payloads(kInstalledEvent).empty());
}

TEST_F(UpdatesTest, FailedRestartIsReportedAndAllowsAnotherAttempt) {
  fake->answers = {offers("2.3.0")};
  // The simulated restart fails. The message goes both to stderr and into the result, and the
  // install flag is cleared.
  app->failures().set("restart", "exec failed");
  ::testing::internal::CaptureStderr();
  auto result = install_app_update(*app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[quorvel] restart failed: exec failed\n");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "[quorvel] restart failed: exec failed");
  EXPECT_FALSE(INSTALLING.load());
}

// A second request while the first one downloads answers at once; the first goes on.
TEST_F(UpdatesTest, SecondInstallWhileOneRunsIsRefusedAtOnce) {
  fake->answers = {offers("2.3.0")};
  ASSERT_TRUE(check_now(*app).ok());
  std::mutex m;
  std::condition_variable cv;
  bool downloading = false, release = false;
  // The hook blocks inside download_and_install until the main thread sets release, which holds
  // the first install in its running state.
  fake->during_install = [&] {
    std::unique_lock lock(m);
    downloading = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  };
  util::Result<json> first = util::err("not run");
  // The first install runs on its own thread because it blocks in the hook.
  std::thread installer([&] { first = install_app_update(*app); });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return downloading; });
  }
  // This call runs while the first install is held inside the download, with the install flag
  // still set.
  auto second = install_app_update(*app);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "An update is already being installed.");
  EXPECT_TRUE(INSTALLING.load());
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  installer.join();
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(fake->install_calls, 1);
  EXPECT_EQ(app->restart_count(), 1);
}

// The installation works on its own copy: a check that clears PENDING meanwhile does not
// change what is installed.
TEST_F(UpdatesTest, CheckDuringInstallDoesNotTouchTheInstallationsCopy) {
  fake->answers = {offers("2.3.0")};
  ASSERT_TRUE(check_now(*app).ok());
  // A real check made mid-install clears PENDING, yet the fake still records that 2.3.0 was
  // installed.
  fake->during_install = [&] {
    fake->answers = {nothing()};
    ASSERT_TRUE(check_now(*app).ok());
  };
  ASSERT_TRUE(install_app_update(*app).ok());
  EXPECT_EQ(fake->installed_versions, std::vector<std::string>{"2.3.0"});
  EXPECT_FALSE(get_available_update());
}

TEST_F(UpdatesTest, CommandsAreRegisteredOnTheirRoutes) {
  app::CommandRegistry registry;
  app::register_update_commands(registry);
  // Reading the pending update runs synchronously, while check and install run as tasks.
  const std::pair<const char*, app::Route> expected[] = {
      {"get_available_update", app::Route::Sync},
      {"check_app_update", app::Route::Task},
      {"install_app_update", app::Route::Task}};
  for (const auto& [name, route] : expected) {
    SCOPED_TRACE(name);
    auto* spec = registry.find(name);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->route, route);
  }

  fake->answers = {offers("2.3.0")};
  ASSERT_TRUE(check_now(*app).ok());
  json args = json::object();
  // The registered body is called directly, with an empty args object, as if invoked from the main
  // window.
  app::CommandContext ctx{*app, "main", args};
  auto answer = registry.find("get_available_update")->body(ctx);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ((*answer)["version"], "2.3.0");
}

}  // namespace
}  // namespace updates::testing
