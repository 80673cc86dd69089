/*
 * Gives each updates test a simulated app at a fixed version on a manual clock. Its updater
 * factory always hands out the test's one FakeUpdater. The module's pending update and install
 * flag are process-wide, so both are reset in setup and again in teardown. Helpers read back the
 * names and payloads of the events the app sent, in order.
 */
#pragma once
// A simulated shell on a manual clock whose updater is one FakeUpdater; the module's
// process-wide state is reset for every test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/manual_clock.hpp"
#include "shell/sim/sim_app.hpp"
#include "updates/updates.hpp"
#include "fake_updater.hpp"

namespace updates::testing {

class UpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    shell::AppConfig config;
    config.version = "2.2.0";
    app = std::make_unique<shell::sim::SimApp>(config, platform::Platform{}, clock);
    // The factory captures its own copy of the shared pointer, so every build returns the same
    // fake that the test scripts and inspects.
    auto f = fake;
    app->state().put(std::make_shared<UpdaterFactory>(UpdaterFactory{
        [f](shell::App&) -> util::Result<std::shared_ptr<SelfUpdater>> {
          return std::shared_ptr<SelfUpdater>(f);
        }}));
  }
  void TearDown() override { reset(); }

  // PENDING and INSTALLING outlive each app. Clearing them on both sides of a test keeps one
  // test's pending update or install flag from leaking into the next.
  static void reset() {
    std::lock_guard lock(PENDING.mutex);
    PENDING.update.reset();
    INSTALLING.store(false);
  }

  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& e : app->sent_events()) out.push_back(e.event);
    return out;
  }
  std::vector<nlohmann::ordered_json> payloads(const std::string& event) const {
    std::vector<nlohmann::ordered_json> out;
    for (const auto& e : app->sent_events())
      if (e.event == event) out.push_back(e.payload);
    return out;
  }

  platform::sim::ManualClock clock;
  std::shared_ptr<FakeUpdater> fake = std::make_shared<FakeUpdater>();
  std::unique_ptr<shell::sim::SimApp> app;
};

}  // namespace updates::testing
