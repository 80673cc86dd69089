// The simulated shell's own rules that the core's tests rely on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "platform/sim/manual_clock.hpp"
#include "shell/sim/sim_app.hpp"
#include "shell/sim/sim_runner.hpp"

namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;
using shell::Json;

// The app runs on a manual clock, so time moves only when a test advances it.
struct SimShellTest : ::testing::Test {
  platform::sim::ManualClock clock;
  shell::sim::SimApp app{shell::AppConfig{}, platform::Platform{}, clock};
  void open(const std::string& label) {
    shell::WindowConfig c;
    c.label = label;
    ASSERT_TRUE(app.create_window(c).ok());
  }
};

// At 119 ms only the 20 ms timer is due. At 120 ms both 120 ms timers fire, in the order they were
// registered (2, then 3).
TEST_F(SimShellTest, TimersFireInDueOrderOnlyOnceTheClockReachesThem) {
  std::vector<int> fired;
  app.run_after(120ms, [&] { fired.push_back(2); });
  app.run_after(20ms, [&] { fired.push_back(1); });
  app.run_after(120ms, [&] { fired.push_back(3); });
  app.drain();
  EXPECT_TRUE(fired.empty());
  clock.advance(119ms);
  app.drain();
  EXPECT_THAT(fired, ElementsAre(1));
  clock.advance(1ms);
  app.drain();
  EXPECT_THAT(fired, ElementsAre(1, 2, 3));
}

// Closing control removes its window, so broadcast events skip it and get_window returns null for
// it; emit_to reaches popup alone.
TEST_F(SimShellTest, EventsReachOpenWindowsOnlyAndEmitToReachesOne) {
  open("main");
  open("popup");
  open("control");
  app.window_event("control", shell::WindowEventKind::CloseRequested);  // no hook: it closes
  app.drain();
  ASSERT_TRUE(app.emit("clips-changed", nullptr).ok());
  ASSERT_TRUE(app.emit_to("popup", "notch-pointer", Json::array({1.0, 2.0})).ok());
  EXPECT_THAT(app.event_names("main"), ElementsAre("clips-changed"));
  EXPECT_THAT(app.event_names("popup"), ElementsAre("clips-changed", "notch-pointer"));
  EXPECT_TRUE(app.event_names("control").empty());
  EXPECT_EQ(app.get_window("control"), nullptr);
  // A failed emit delivers nothing: main still holds only its first event.
  app.failures().set("emit", "bus down");
  EXPECT_FALSE(app.emit("clips-changed", nullptr).ok());
  EXPECT_EQ(app.event_names("main").size(), 1u);
}

// The first exit ends the drain, so work queued after it never runs.
TEST_F(SimShellTest, ExitStopsTheLoopAndRecordsTheFirstStatus) {
  int ran = 0;
  app.run_on_main_thread([&] { app.exit(3); });
  app.run_on_main_thread([&] { ++ran; });
  app.drain();
  EXPECT_EQ(app.exit_status(), std::optional<int>(3));
  EXPECT_EQ(ran, 0);
}

// Only successful operations go into op_names. With scale set to 2, a logical width of 100 gives
// an outer width of 200.
TEST_F(SimShellTest, WindowOperationsAreRecordedAndFailOnRequest) {
  open("popup");
  auto w = app.window("popup");
  ASSERT_TRUE(w->show().ok());
  w->failures().set("set_position", "no screen");
  EXPECT_FALSE(w->set_position(shell::LogicalPosition{10, 20}).ok());
  auto s = w->state();
  s.scale = 2;
  w->set_state(s);
  ASSERT_TRUE(w->set_size(shell::LogicalSize{100, 50}).ok());
  EXPECT_THAT(w->op_names(), ElementsAre("show", "set_size"));
  EXPECT_EQ(w->outer_size()->width, 200u);
  EXPECT_TRUE(*w->is_visible());
}

// A setup error is written as one line with a newline and the run ends with 101.
TEST(SimRunnerTest, SetupErrorIsOneLineAnd101AndHeldCallsWaitForSetup) {
  platform::sim::ManualClock clock;
  std::ostringstream errors;
  shell::sim::SimRunnerOptions options;
  options.errors = &errors;
  shell::sim::SimRunner failing(platform::Platform{}, clock, options);
  shell::Hooks hooks;
  hooks.setup = [](shell::App&) -> util::Result<void> { return util::err("failed to open database: disk"); };
  EXPECT_EQ(failing.run({}, hooks), 101);
  EXPECT_EQ(errors.str(), "failed to open database: disk\n");

  shell::sim::SimRunner ok(platform::Platform{}, clock);
  bool set_up = false;
  std::optional<bool> served_after_setup;
  hooks.setup = [&](shell::App& a) -> util::Result<void> {
    // An invoke made during setup is held, even across this drain, and is served only after setup
    // has returned.
    static_cast<shell::sim::SimApp&>(a).invoke("main", "x", Json::object(), [](util::Result<Json>) {});
    static_cast<shell::sim::SimApp&>(a).drain();
    set_up = true;
    return {};
  };
  hooks.command = [&](shell::App&, shell::Invocation call) {
    served_after_setup = set_up;
    call.respond(Json(nullptr));
  };
  EXPECT_EQ(ok.run({}, hooks), 0);
  ok.app()->drain();
  // The command hook ran once set_up was already true, so the held call waited for setup.
  EXPECT_EQ(served_after_setup, std::optional<bool>(true));
}

}  // namespace
