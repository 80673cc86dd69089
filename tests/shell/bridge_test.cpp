/*
 * Drives shell::Bridge against a simulated app: each case feeds raw message text as if it came
 * from a named window's page, then inspects what the bridge answered, what reached the command
 * hook, the operations done on the sim windows, the events sent and the opener calls. Invoke
 * messages either go to the hook, which answers later through Invocation::respond, or run as
 * plugin operations checked against what each window may do. Drawn, background and emit messages
 * get no answer, malformed ones are dropped, and invokes that carry an integer id but bad content
 * are answered with an error.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/app_context.hpp"
#include "platform/sim/manual_clock.hpp"
#include "shell/bridge.hpp"
#include "shell/sim/sim_app.hpp"

namespace {

using shell::Json;

// Fixture with every configured window plus a notch window and a Bridge whose hook only records
// each Invocation in calls_.
class BridgeTest : public ::testing::Test {
 protected:
  // A failed window creation is reported but does not stop the fixture; 250 is passed to
  // notch_window_config as given.
  BridgeTest() : app_(config::build_app_context().value(), platform::Platform{}, clock_) {
    for (const auto& w : app_.config().windows) EXPECT_TRUE(app_.create_window(w).ok());
    EXPECT_TRUE(app_.create_window(config::notch_window_config(250)).ok());
  }

  // Sends one message from `window` and answers what came back.
  std::vector<Json> send(const std::string& window, const Json& message) {
    return send_text(window, message.dump());
  }
  std::vector<Json> send_text(const std::string& window, const std::string& text) {
    std::vector<Json> out;
    // Answers arrive through the callback, so the vector's size tells how many the bridge sent for
    // this one message, zero when nothing was answered.
    bridge_.handle(window, text, [&](Json m) { out.push_back(std::move(m)); });
    return out;
  }
  // The default id 7 is the one the expected replies below carry.
  static Json invoke(const std::string& cmd, Json args = Json::object(), int id = 7) {
    return Json{{"kind", "invoke"}, {"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
  }
  std::shared_ptr<shell::sim::SimWindow> window(const char* label) { return app_.window(label); }

  // Declared before app_ and bridge_ because members are built in declaration order: app_ takes
  // clock_, and bridge_ takes app_.
  platform::sim::ManualClock clock_;
  shell::sim::SimApp app_;
  std::vector<shell::Invocation> calls_;
  // The hook never responds, so an invoke that reaches it gets no reply until a case calls respond
  // on the stored Invocation.
  shell::Bridge bridge_{app_, [this](shell::App&, shell::Invocation call) {
                          calls_.push_back(std::move(call));
                        }};
};

TEST_F(BridgeTest, CommandGoesToHookWithTheTransportsWindow) {
  Json args{{"id", 5}, {"window", "main"}};
  // The hook sees notch, the window the message came in on, not the window named inside args.
  EXPECT_TRUE(send("notch", invoke("delete_clip", args)).empty()) << "the hook answers, not the bridge";
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].window, "notch");
  EXPECT_EQ(calls_[0].command, "delete_clip");
  EXPECT_EQ(calls_[0].args, args);
}

TEST_F(BridgeTest, CommandReplyCarriesIdAndIsSentOnce) {
  std::vector<Json> out;
  bridge_.handle("main", invoke("get_clips", {}, 41).dump(), [&](Json m) { out.push_back(m); });
  ASSERT_EQ(calls_.size(), 1u);
  // Only the first respond is sent; the later error is dropped, leaving one reply.
  calls_[0].respond(Json::array({1, 2}));
  calls_[0].respond(util::err("late"));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Json{{"kind", "reply"}, {"id", 41}, {"ok", true}, {"value", {1, 2}}}));

  bridge_.handle("main", invoke("copy_clip", {}, 42).dump(), [&](Json m) { out.push_back(m); });
  calls_[1].respond(util::err("failed to copy"));
  ASSERT_EQ(out.size(), 2u);
  // A failed respond sends ok false with the error text in place of a value.
  EXPECT_EQ(out[1], (Json{{"kind", "reply"}, {"id", 42}, {"ok", false}, {"error", "failed to copy"}}));
}

TEST_F(BridgeTest, HookThatThrowsIsAnsweredWithItsText) {
  // An exception from the hook becomes an error reply whose text is the exception's message.
  shell::Bridge throwing(app_, [](shell::App&, shell::Invocation) -> void {
    throw std::runtime_error("boom");
  });
  std::vector<Json> out;
  throwing.handle("main", invoke("x").dump(), [&](Json m) { out.push_back(m); });
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["error"], "boom");
}

TEST_F(BridgeTest, WithoutHookCommandsAreNotFound) {
  // With a null hook, a non-plugin command is answered as not found, naming the command.
  shell::Bridge bare(app_, nullptr);
  std::vector<Json> out;
  bare.handle("main", invoke("get_clip").dump(), [&](Json m) { out.push_back(m); });
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["error"], "Command get_clip not found");
}

TEST_F(BridgeTest, MalformedMessagesAreDropped) {
  // Texts that are not a JSON object, lack a string or known kind, are invokes without an integer
  // id (a string id or 1.5 fails) or an emit without an event; none of them can be answered, so
  // each is dropped with no reply, hook call or event.
  const char* texts[] = {"", "not json", "[]", "42", R"({"id":1,"cmd":"x"})",
                         R"({"kind":3})", R"({"kind":"other","id":1})",
                         R"({"kind":"invoke","cmd":"x"})", R"({"kind":"invoke","id":"1","cmd":"x"})",
                         R"({"kind":"invoke","id":1.5,"cmd":"x"})", R"({"kind":"emit"})"};
  for (const char* t : texts) EXPECT_TRUE(send_text("main", t).empty()) << t;
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(app_.sent_events().empty());
}

TEST_F(BridgeTest, DeeplyNestedMessagesAreRefusedBeforeAnyCopy) {
  // deep(n) is n opening brackets then n closing ones: a valid array nested n levels.
  auto deep = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // A call nested 100,000 deep in its arguments is answered as an error and never runs.
  auto answers = send_text("main", R"({"kind":"invoke","id":11,"cmd":"get_clips","args":{"a":)" +
                                       deep(100'000) + "}}");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["id"], 11);
  EXPECT_EQ(answers[0]["ok"], false);
  EXPECT_EQ(answers[0]["error"], "invalid message: nested deeper than 64 levels");
  // Emits and messages without an id are dropped.
  EXPECT_TRUE(send_text("main", R"({"kind":"emit","event":"settings-changed","payload":)" +
                                    deep(100'000) + "}")
                  .empty());
  EXPECT_TRUE(send_text("main", R"({"kind":"invoke","cmd":"x","args":)" + deep(100'000) + "}").empty());
  EXPECT_TRUE(send_text("main", deep(100'000)).empty());
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(app_.sent_events().empty());
  // Nesting that real pages use goes through.
  answers = send_text("main", R"({"kind":"invoke","id":12,"cmd":"get_clips","args":{"a":)" + deep(60) + "}}");
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(BridgeTest, DrawnMessageReachesItsHookWithTheTransportsWindow) {
  std::vector<std::string> drawn;
  bridge_.on_page_drawn([&](const std::string& window) { drawn.push_back(window); });
  // Drawn reports the window the message came in on; its window field is ignored, so main is
  // recorded, not popup.
  EXPECT_TRUE(send("main", Json{{"kind", "drawn"}, {"window", "popup"}}).empty());
  EXPECT_TRUE(send("settings", Json{{"kind", "drawn"}}).empty());
  EXPECT_EQ(drawn, (std::vector<std::string>{"main", "settings"}));
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(app_.sent_events().empty());

  shell::Bridge bare(app_, nullptr);  // no hook: ignored, nothing answered
  std::vector<Json> out;
  bare.handle("main", R"({"kind":"drawn"})", [&](Json m) { out.push_back(m); });
  EXPECT_TRUE(out.empty());
}

TEST_F(BridgeTest, BackgroundMessageReachesItsHookOnlyWithAColourText) {
  std::vector<std::pair<std::string, std::string>> seen;
  bridge_.on_page_background([&](const std::string& window, const std::string& colour) { seen.emplace_back(window, colour); });
  // The hook gets popup, the sending window, not the window field; messages without a string color
  // are dropped without a reply.
  EXPECT_TRUE(send("popup", Json{{"kind", "background"}, {"color", "#121315"}, {"window", "main"}}).empty());
  for (const Json& bad : {Json{{"kind", "background"}}, Json{{"kind", "background"}, {"color", 12}}})
    EXPECT_TRUE(send("main", bad).empty()) << bad.dump();
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"popup", "#121315"}}));
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(app_.sent_events().empty());
}

TEST_F(BridgeTest, BadCommandOrArgsAreAnsweredWithAnError) {
  struct Case {
    Json message;
  } cases[] = {
      {Json{{"kind", "invoke"}, {"id", 1}}},
      {Json{{"kind", "invoke"}, {"id", 1}, {"cmd", 5}}},
      {Json{{"kind", "invoke"}, {"id", 1}, {"cmd", "get_clips"}, {"args", Json::array()}}},
      {Json{{"kind", "invoke"}, {"id", 1}, {"cmd", "get_clips"}, {"args", "x"}}},
  };
  for (const auto& c : cases) {
    auto out = send("main", c.message);
    ASSERT_EQ(out.size(), 1u) << c.message;
    EXPECT_EQ(out[0]["ok"], false);
    EXPECT_EQ(out[0]["id"], 1);
  }
  EXPECT_TRUE(calls_.empty());
  // A missing or null args object counts as an empty one.
  send("main", Json{{"kind", "invoke"}, {"id", 2}, {"cmd", "get_clips"}});
  send("main", Json{{"kind", "invoke"}, {"id", 3}, {"cmd", "get_clips"}, {"args", nullptr}});
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].args, Json::object());
  EXPECT_EQ(calls_[1].args, Json::object());
}

TEST_F(BridgeTest, GrantedWindowOperationActsOnTheAddressedWindow) {
  // Plugin window operations run in the bridge, not the hook; control may show main, the operation
  // lands on main's sim window, and the reply value is null.
  auto out = send("control", invoke("plugin:window|show", {{"label", "main"}}));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Json{{"kind", "reply"}, {"id", 7}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(window("main")->op_names(), std::vector<std::string>{"show"});
  EXPECT_TRUE(window("control")->op_names().empty());

  // Without a label the caller's own window is meant.
  out = send("popup", invoke("plugin:window|set_ignore_cursor_events", {{"ignore", true}}));
  EXPECT_EQ(out.at(0)["ok"], true) << out.at(0);
  EXPECT_TRUE(window("popup")->state().ignore_cursor);

  out = send("main", invoke("plugin:window|is_visible", {{"label", "main"}}));
  EXPECT_EQ(out.at(0)["value"], true);
}

// Each window is not allowed that operation, the unknown window included; the expected error takes
// the command after its 7-character plugin: prefix, so plugin:window|show gives window|show not
// allowed for window notch.
TEST_F(BridgeTest, RefusedOperationHasNoEffect) {
  struct Case {
    const char* window;
    const char* cmd;
    Json args;
  } cases[] = {
      {"main", "plugin:window|set_ignore_cursor_events", {{"ignore", true}}},
      {"settings", "plugin:window|set_size", {{"width", 10}, {"height", 10}, {"label", "control"}}},
      {"notch", "plugin:window|show", {{"label", "main"}}},
      {"notch", "plugin:window|set_focus", Json::object()},
      {"popup", "plugin:process|exit", {{"code", 0}}},
      {"main", "plugin:window|set_title", {{"title", "x"}}},
      {"main", "plugin:global-shortcut|register", {{"shortcut", "Control+KeyA"}}},
      {"unknown", "plugin:app|version", Json::object()},
  };
  for (const auto& c : cases) {
    auto out = send(c.window, invoke(c.cmd, c.args));
    ASSERT_EQ(out.size(), 1u) << c.cmd;
    EXPECT_EQ(out[0]["ok"], false) << c.window << " " << c.cmd;
    const std::string op = std::string(c.cmd).substr(7);
    EXPECT_EQ(out[0]["error"], op + " not allowed for window " + c.window);
  }
  // No window recorded an operation, no exit status was set, and nothing reached the hook.
  for (const char* label : {"main", "popup", "settings", "control", "notch"})
    EXPECT_TRUE(window(label)->op_names().empty()) << label;
  EXPECT_FALSE(app_.exit_status());
  EXPECT_TRUE(calls_.empty()) << "shell operations never reach the command hook";
}

TEST_F(BridgeTest, OperationErrors) {
  // Allowed operations whose arguments fail: an unknown label, a missing or non-boolean ignore, a
  // numeric label, open_url without a url, and menu new, which is reported as unsupported. Only
  // the start of each error is compared.
  struct Case {
    const char* window;
    const char* cmd;
    Json args;
    const char* error_start;
  } cases[] = {
      {"main", "plugin:window|show", {{"label", "nope"}}, "window not found: nope"},
      {"popup", "plugin:window|set_ignore_cursor_events", Json::object(), "invalid args"},
      {"popup", "plugin:window|set_ignore_cursor_events", {{"ignore", "yes"}}, "invalid args"},
      {"main", "plugin:window|show", {{"label", 3}}, "invalid args"},
      {"main", "plugin:opener|open_url", Json::object(), "invalid args"},
      {"main", "plugin:menu|new", Json::object(), "menu|new is not supported"},
  };
  for (const auto& c : cases) {
    auto out = send(c.window, invoke(c.cmd, c.args));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]["ok"], false);
    EXPECT_TRUE(out[0]["error"].get<std::string>().starts_with(c.error_start)) << out[0];
  }
}

// A file URL is refused from settings, an https URL succeeds from main but not from notch, and
// only the allowed call reaches the opener.
TEST_F(BridgeTest, OpenerHonoursTheUrlScope) {
  auto out = send("settings", invoke("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}));
  EXPECT_EQ(out.at(0)["ok"], false);
  out = send("main", invoke("plugin:opener|open_url", {{"url", "https://example.org/"}}));
  EXPECT_EQ(out.at(0)["ok"], true);
  out = send("notch", invoke("plugin:opener|open_url", {{"url", "https://example.org/"}}));
  EXPECT_EQ(out.at(0)["ok"], false);
  auto opened = app_.opener_calls();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].operation, "open_url");
  EXPECT_EQ(opened[0].target, "https://example.org/");
}

TEST_F(BridgeTest, AppQueries) {
  // Both app queries succeed even from the notch and popup windows and answer with the value in
  // the reply.
  EXPECT_EQ(send("notch", invoke("plugin:app|version")).at(0)["value"], "2.2.0");
  EXPECT_EQ(send("popup", invoke("plugin:app|name")).at(0)["value"], "Quorvel");
}

TEST_F(BridgeTest, ProcessExitUsesTheCode) {
  // The sim app throws ExitRequested on exit, so send never returns; the exit status still records
  // the code given.
  EXPECT_THROW(send("control", invoke("plugin:process|exit", {{"code", 0}})),
               shell::sim::ExitRequested);
  EXPECT_EQ(app_.exit_status(), 0);
}

TEST_F(BridgeTest, PageEmitsReachTheEventBus) {
  // Emits are not answered; an emit without a target goes out with an empty target, and one
  // without a payload carries null.
  EXPECT_TRUE(send("settings", Json{{"kind", "emit"}, {"event", "settings-changed"},
                                    {"payload", {{"kind", "theme"}}}})
                  .empty());
  send("main", Json{{"kind", "emit"}, {"event", "settings-open"}, {"target", "settings"}});
  auto sent = app_.sent_events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "");
  EXPECT_EQ(sent[0].event, "settings-changed");
  EXPECT_EQ(sent[0].payload, (Json{{"kind", "theme"}}));
  EXPECT_EQ(sent[1].target, "settings");
  EXPECT_EQ(sent[1].payload, nullptr);
  // Every window, the sender included, receives a broadcast.
  EXPECT_EQ(app_.event_names("settings"), (std::vector<std::string>{"settings-changed", "settings-open"}));
  EXPECT_EQ(app_.event_names("main"), std::vector<std::string>{"settings-changed"});
}

}  // namespace
