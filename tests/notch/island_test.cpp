/*
 * Exercises the island's lifecycle through notch::init, notch::mac::sync and the commands added by
 * notch::register_commands: whether a notch window is made for the monitors shown, how it is
 * framed and announced, how switching the setting off and on hides and reuses it, and how display
 * changes and creation failures are followed. Commands run straight from a CommandRegistry with
 * the caller label "notch", while work they post reaches the windows only after app->drain().
 * Further tests check that init reads the stored setting and starts the tracker only after its
 * first sync, and that ill-typed arguments and the data commands answer as expected.
 */
#include <gtest/gtest.h>

#include "app/command_registry.hpp"
#include "clipboard/image_data.hpp"
#include "notch/notch.hpp"
#include "notch_fixture.hpp"

namespace notchtest {
namespace {

// Succeeds without starting any thread, so init can be run with no tracker.
const notch::TrackerSpawner no_tracker = [](shell::App&) -> util::Result<void> { return {}; };

// Counts windows labelled "notch", to show that switching on again reuses the one window.
int notch_windows(shell::sim::SimApp& app) {
  int n = 0;
  for (const auto& label : app.window_labels()) n += label == "notch";
  return n;
}

std::vector<std::string> names(const std::vector<shell::sim::WindowOp>& ops) {
  std::vector<std::string> out;
  for (const auto& op : ops) out.push_back(op.name);
  return out;
}

class IslandTest : public NotchTest {
 public:
  void SetUp() override {
    NotchTest::SetUp();
    notch::register_commands(registry);
  }
  // Runs a command's body directly with a context naming the notch window as caller; an unknown
  // name comes back as an error instead of a null dereference.
  util::Result<Json> command(const std::string& name, Json args = Json::object()) {
    const auto* spec = registry.find(name);
    if (!spec) return util::err("no command " + name);
    app::CommandContext ctx{*app, "notch", args, name};
    return spec->body(ctx);
  }
  app::CommandRegistry registry;
};

TEST_F(IslandTest, WithoutANotchedDisplayNoWindowIsMade) {
  show_monitors({plain_monitor({0, 0, 1920, 1080})});
  ASSERT_TRUE(notch::init(*app, no_tracker));
  notch::mac::sync(*app);
  // The pair follows SUPPORTED then ENABLED: no housing makes the first false while the setting is
  // still on.
  EXPECT_EQ(*command("get_notch_island"), Json::array({false, true}));
  EXPECT_EQ(*command("get_notch_metrics"), Json(nullptr));
  EXPECT_EQ(notch_windows(*app), 0);
  EXPECT_TRUE(app->sent_events().empty());
}

TEST_F(IslandTest, FirstLiveSyncCreatesFramesShowsAndAnnouncesMetrics) {
  show_monitors({laptop_monitor()});
  notch::mac::sync(*app);

  auto w = notch_window();
  ASSERT_TRUE(w);
  // The laptop is 3024 / 2 = 1512 points wide; a 596-point window at x 458 reaches 1054, so its
  // centre is 458 + 298 = 756, the housing centre.
  const auto& config = w->window_config();
  EXPECT_EQ(config.url, "/notch");
  EXPECT_EQ(config.title, "Quorvel Notch");
  EXPECT_EQ(config.width, 596);
  EXPECT_EQ(config.height, 256);
  EXPECT_FALSE(config.visible);
  EXPECT_FALSE(config.focusable);
  EXPECT_TRUE(config.always_on_top);
  EXPECT_TRUE(config.transparent);

  const auto ops = w->ops();
  // Styling and click-through come before framing, and showing comes last.
  EXPECT_EQ(names(ops), (std::vector<std::string>{"apply_panel_style", "set_ignore_cursor_events", "set_size",
                                                  "set_position", "show"}));
  // Created ignoring the cursor; only a hover makes it take clicks.
  EXPECT_EQ(ops[1].args, Json(true));
  EXPECT_EQ(ops[2].args, (Json{{"width", 596.0}, {"height", 256.0}}));
  EXPECT_EQ(ops[3].args, (Json{{"x", 458.0}, {"y", 0.0}, {"unit", "logical"}}));
  EXPECT_TRUE(w->state().visible);
  EXPECT_TRUE(w->state().ignore_cursor);

  auto events = sent();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "notch-metrics");
  EXPECT_EQ(events[0].target, "");
  // The broadcast carries the same object the metrics command returns.
  EXPECT_EQ(events[0].payload, notch::get_notch_metrics());
  EXPECT_EQ(events[0].payload["winH"], 256.0);
  EXPECT_EQ(*command("get_notch_island"), Json::array({true, true}));
}

TEST_F(IslandTest, UnchangedSyncSendsNothingEvenAfterTheWindowWasHidden) {
  go_live();
  (void)notch_window()->hide();
  notch_window()->clear_ops();
  notch::mac::sync(*app);
  EXPECT_TRUE(notch_window()->ops().empty());
  EXPECT_TRUE(app->sent_events().empty());
}

TEST_F(IslandTest, SwitchingOffWhileHoveringHidesAndSwitchingOnReusesTheWindow) {
  go_live();
  notch::mac::HOVERING.store(true);
  ASSERT_EQ(*command("set_notch_island", {{"enable", false}}), Json(nullptr));
  // The command only stores the setting and posts the step; the window is touched on the drain.
  EXPECT_TRUE(notch_window()->ops().empty()) << "the step is posted, not run in the command";
  app->drain();

  EXPECT_FALSE(notch::mac::HOVERING.load());
  EXPECT_EQ(names(notch_window()->ops()), (std::vector<std::string>{"set_ignore_cursor_events", "hide"}));
  EXPECT_FALSE(notch_window()->state().visible);
  auto events = sent();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "notch-hover");
  EXPECT_EQ(events[0].target, "");
  EXPECT_EQ(events[0].payload, Json(false));
  EXPECT_EQ(*command("get_notch_metrics"), Json(nullptr));
  EXPECT_EQ(*command("get_notch_island"), Json::array({true, false}));
  {
    auto lock = db->lock();
    // Stored as exactly "false", the one value init treats as off.
    EXPECT_EQ(database::get_setting(lock, "notch_island"), "false");
  }

  app->clear_events();
  notch_window()->clear_ops();
  ASSERT_TRUE(command("set_notch_island", {{"enable", true}}));
  app->drain();
  EXPECT_EQ(notch_windows(*app), 1);
  // The reused window is only framed and shown again, without the panel style or click-through ops
  // of its creation.
  EXPECT_EQ(names(notch_window()->ops()), (std::vector<std::string>{"set_size", "set_position", "show"}));
  EXPECT_EQ(app->event_names("main"), (std::vector<std::string>{"notch-metrics"}));
}

TEST_F(IslandTest, DisplayChangesAreFollowed) {
  go_live();
  // The laptop moves right of an external display: framed again, metrics again.
  // (Physical 3840 at scale 2 is 1920 points.)
  show_monitors({plain_monitor({0, 0, 1920, 1080}), laptop_monitor(3840, 0)});
  notch::mac::sync(*app);
  EXPECT_EQ(names(notch_window()->ops()), (std::vector<std::string>{"set_size", "set_position", "show"}));
  // The new left edge is the external display's 1920 points plus the same 458 offset, 2378.
  EXPECT_EQ(notch_window()->ops()[1].args["x"], 1920 + 458.0);
  EXPECT_EQ(app->event_names("main"), (std::vector<std::string>{"notch-metrics"}));

  // The laptop is unplugged: hidden, not supported any more.
  app->clear_events();
  show_monitors({plain_monitor({0, 0, 1920, 1080})});
  notch::mac::sync(*app);
  EXPECT_FALSE(notch::is_live());
  EXPECT_FALSE(notch::SUPPORTED.load());
  EXPECT_FALSE(notch_window()->state().visible);
  // Going dark sends notch-hover but no metrics, even though no hover was running.
  EXPECT_EQ(app->event_names("main"), (std::vector<std::string>{"notch-hover"}));
}

TEST_F(IslandTest, FailedCreationIsReportedAndRetried) {
  show_monitors({laptop_monitor()});
  // Each failing sync logs to stderr and keeps no state, so every later sync tries again.
  app->failures().set("create_window", "no display");
  testing::internal::CaptureStderr();
  notch::mac::sync(*app);
  notch::mac::sync(*app);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[quorvel] notch window failed: no display\n[quorvel] notch window failed: no display\n");
  EXPECT_FALSE(notch::is_live());
  EXPECT_TRUE(app->sent_events().empty());

  app->failures().clear("create_window");
  notch::mac::sync(*app);
  EXPECT_TRUE(notch::is_live());
  EXPECT_EQ(notch_windows(*app), 1);
}

TEST_F(IslandTest, InitReadsTheSettingOnlyExactFalseSwitchesOff) {
  show_monitors({laptop_monitor()});
  struct Case {
    std::optional<std::string> stored;
    bool enabled;
  };
  // Only the exact lowercase "false" switches off: a capital letter, a leading space or an empty
  // value leaves the island on.
  const Case cases[] = {{std::nullopt, true}, {"false", false}, {"False", true}, {"", true}, {"true", true}, {" false", true}};
  for (const auto& c : cases) {
    // Removing the row each round makes the missing case real; init runs again on the same app
    // every round.
    exec("DELETE FROM settings WHERE key = 'notch_island'");
    if (c.stored) {
      auto lock = db->lock();
      ASSERT_TRUE(database::set_setting(lock, "notch_island", *c.stored));
    }
    ASSERT_TRUE(notch::init(*app, no_tracker));
    EXPECT_EQ(notch::ENABLED.load(), c.enabled) << (c.stored ? "\"" + *c.stored + "\"" : "missing");
    EXPECT_EQ(notch::is_live(), c.enabled);
  }
}

TEST_F(IslandTest, InitRunsSyncBeforeStartingTheTrackerAndPassesItsFailureOn) {
  show_monitors({laptop_monitor()});
  bool live_at_spawn = false;
  // Reads is_live at spawn time to show the first sync already ran, then fails so the error can be
  // followed out of init.
  auto failing = [&](shell::App&) -> util::Result<void> {
    live_at_spawn = notch::is_live();
    return util::err("failed to spawn thread: no threads");
  };
  auto r = notch::init(*app, failing);
  EXPECT_TRUE(live_at_spawn);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "failed to spawn thread: no threads");
}

TEST_F(IslandTest, TrackerRunsOnlyWhereADisplayMayHaveAHousing) {
  show_monitors({plain_monitor({0, 0, 1920, 1080})});
  // With no notched display shown, only whether the displays report housings decides if the
  // tracker is spawned; SUPPORTED stays false either way.
  for (const bool reports : {true, false}) {
    displays.set_reports_housings(reports);
    int spawned = 0;
    ASSERT_TRUE(notch::init(*app, [&](shell::App&) -> util::Result<void> {
      ++spawned;
      return {};
    }));
    EXPECT_EQ(spawned, reports ? 1 : 0) << "housings reported: " << reports;
    EXPECT_FALSE(notch::SUPPORTED.load());
  }
}

TEST_F(IslandTest, FailedSettingWriteChangesNothing) {
  go_live();
  // Without the table the setting write fails before anything else changes.
  exec("DROP TABLE settings");
  auto r = command("set_notch_island", {{"enable", false}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("failed to set setting: ", 0), 0u) << r.error();
  EXPECT_TRUE(notch::ENABLED.load());
  // drain returns the number of tasks it ran, so 0 means nothing was posted.
  EXPECT_EQ(app->drain(), 0u) << "no reconciliation is posted";
  EXPECT_TRUE(notch::is_live());
}

TEST_F(IslandTest, CommandsRefuseMissingOrIllTypedArguments) {
  struct Case {
    const char* command;
    Json args;
    const char* error_part;
  };
  // Each case needs only a substring of the error, so the wording around it may vary.
  const Case cases[] = {
      {"set_notch_island", Json::object(), "missing required key enable"},
      {"set_notch_island", {{"enable", "false"}}, "invalid args `enable`"},
      {"notch_open", Json::object(), "missing required key target"},
      {"notch_open", {{"target", 1}}, "invalid args `target`"},
      {"get_notch_thumb", {{"id", "7"}}, "invalid args `id`"},
      {"notch_copy_clip", Json::object(), "missing required key id"},
  };
  for (const auto& c : cases) {
    auto r = command(c.command, c.args);
    ASSERT_FALSE(r) << c.command << " " << c.args;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
  // Refused commands leave the switch and the focus mark as they were.
  EXPECT_TRUE(notch::ENABLED.load());
  EXPECT_FALSE(notch::mac::KEEP_FOCUS.load());
}

// An image clip's thumbnail is given by address, made before the page asks for it.
TEST_F(IslandTest, ThumbnailCommandGivesTheAddressOfAThumbnailItCouldMake) {
  // 300 x 20 pixels of one byte value, stored as an image clip.
  clipboard::ClipboardImage picture;
  picture.width = 300, picture.height = 20;
  picture.bytes.assign(300 * 20 * 4, 200);
  const auto image = add_clip(*clipboard::image_to_base64(picture), "image");
  // Content that cannot be decoded gets no address at all.
  const auto undecodable = add_clip("data:image/png;base64,iVBORw0KGgo=", "image");
  EXPECT_EQ(*command("get_notch_thumb", {{"id", image}}), Json("/clip-image/" + std::to_string(image) + "/notch"));
  // After the command answered, the thumbnail is already available to get_notch_thumb.
  EXPECT_TRUE(notch::get_notch_thumb(*db, image));
  EXPECT_EQ(*command("get_notch_thumb", {{"id", undecodable}}), Json(nullptr));
}

TEST_F(IslandTest, DataCommandsAnswerThroughTheRegistry) {
  // An id with no stored clip answers null rather than an error.
  EXPECT_EQ(*command("get_notch_thumb", {{"id", 12345}}), Json(nullptr));
  EXPECT_EQ(*command("get_notch_queue"), (Json{{"items", Json::array()}, {"len", 0}}));
  EXPECT_EQ(*command("get_notch_timers"), Json::array());
  EXPECT_EQ((*command("get_notch_snapshot"))["total"], 0);
  auto copy = command("notch_copy_clip", {{"id", 12345}});
  ASSERT_FALSE(copy);
  // The store's own error text is passed through unchanged.
  EXPECT_EQ(copy.error(), "Query returned no rows");
  EXPECT_EQ(*command("notch_open", {{"target", "settings"}}), Json(nullptr));
  EXPECT_TRUE(app->window("settings")->state().visible);
}

}  // namespace
}  // namespace notchtest
