// The test host's screens and notch ops: a monitor with a camera housing makes the island,
// a display change takes it away, the pointer in island coordinates drives the real
// tracker, and focus goes back to the application recorded in front.
#include "host_process.hpp"

namespace {

using namespace testhost_process;

// A 1512x982 point screen at scale 2 with a 200x32 housing in the middle of its top edge.
Json notched_screen(double scale = 2) {
  const double w = 1512, h = 982;
  return {{"x", 0}, {"y", 0}, {"width", w * scale}, {"height", h * scale}, {"scale", scale},
          {"notch", {{"top_inset", 32}, {"left_width", 656}, {"right_width", 656}}}};
}

struct NotchOpsTest : TestHostTest {
  void start(TestHost& host) {
    ASSERT_TRUE(host.started());
    auto ready = host.read_line();
    ASSERT_TRUE(ready.has_value()) << "the host did not start";
  }
  // Polls the island state until `key` reads `value` (the tracker samples every 30-45 ms).
  Json notch_when(TestHost& host, const char* key, bool value) {
    Json state;
    for (int i = 0; i < 100; ++i) {
      state = host.request({{"op", "notch"}});
      if (state[key] == value) return state;
      std::this_thread::sleep_for(20ms);
    }
    return state;
  }
  Json event_names(TestHost& host, const char* window) {
    Json names = Json::array();
    const Json answer = host.request({{"op", "events"}, {"window", window}});
    for (const auto& e : answer["events"]) names.push_back(e["event"]);
    return names;
  }
};

TEST_F(NotchOpsTest, ANotchedScreenMakesTheIslandAndADisplayChangeTakesItAway) {
  TestHost host(data);
  start(host);
  EXPECT_EQ(host.invoke("get_notch_island")["value"], Json::parse("[false,true]"));
  EXPECT_EQ(host.request({{"op", "notch"}})["window"], nullptr);

  auto set = host.request({{"op", "set_monitors"}, {"monitors", {notched_screen()}}});
  ASSERT_EQ(set["ok"], true) << set.dump();
  EXPECT_EQ(set["notch"], Json::parse(R"({"notchW":200,"notchH":32,"winW":596,"winH":256,"panelW":540,"panelH":228})"));
  EXPECT_EQ(host.invoke("get_notch_island")["value"], Json::parse("[true,true]"));
  EXPECT_EQ(host.invoke("get_notch_metrics", Json::object(), "notch")["value"], set["notch"]);

  auto state = host.request({{"op", "notch"}});
  EXPECT_EQ(state["supported"], true);
  EXPECT_EQ(state["hovering"], false);
  // Centred on the housing, hanging from the top edge, in physical pixels at scale 2.
  EXPECT_EQ(state["window"], Json::parse(R"({"visible":true,"ignore_cursor":true,"scale":2.0,
                                             "x":916,"y":0,"width":1192,"height":512})"));
  EXPECT_EQ(state["geometry"]["center_x"], 756);
  EXPECT_EQ(event_names(host, "notch"), Json::parse(R"(["notch-metrics"])"));

  // The same screen without a housing: the island is hidden and told the hover is over.
  Json plain = notched_screen();
  plain["notch"] = nullptr;
  set = host.request({{"op", "set_monitors"}, {"monitors", {plain}}, {"id", 0}});
  EXPECT_EQ(set["notch"], nullptr);
  state = host.request({{"op", "notch"}});
  EXPECT_EQ(state["supported"], false);
  EXPECT_EQ(state["window"]["visible"], false);
  EXPECT_EQ(event_names(host, "notch"), Json::parse(R"(["notch-metrics","notch-hover"])"));
  EXPECT_EQ(host.invoke("get_notch_island")["value"], Json::parse("[false,true]"));
}

TEST_F(NotchOpsTest, WindowsTakeTheScaleOfTheirDisplayAndKeepTheirLogicalSize) {
  TestHost host(data);
  start(host);
  auto before = host.request({{"op", "windows"}})["windows"];
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(host.request({{"op", "set_monitors"}, {"monitors", {notched_screen(2)}}})["ok"], true);
  auto after = host.request({{"op", "windows"}})["windows"];
  ASSERT_EQ(after.size(), before.size() + 1);  // and the island
  for (std::size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i]["width"], 2 * before[i]["width"].get<int>()) << after[i]["label"];
    EXPECT_EQ(after[i]["height"], 2 * before[i]["height"].get<int>()) << after[i]["label"];
  }
  // Back to scale 1: the island keeps its 596-point width.
  ASSERT_EQ(host.request({{"op", "set_monitors"}, {"monitors", {notched_screen(1)}}})["ok"], true);
  EXPECT_EQ(host.request({{"op", "notch"}})["window"]["width"], 596);
}

TEST_F(NotchOpsTest, ThePointerOnTheHousingOpensTheHoverAndFocusGoesBack) {
  TestHost host(data);
  start(host);
  ASSERT_EQ(host.request({{"op", "set_monitors"}, {"monitors", {notched_screen()}}})["ok"], true);
  auto front = host.request({{"op", "frontmost"}, {"app", {{"id", 42}}}, {"active", true}});
  ASSERT_EQ(front["ok"], true) << front.dump();
  EXPECT_EQ(front["log"], Json::array());
  host.request({{"op", "events"}, {"window", "notch"}, {"clear", true}});

  // The housing's middle, in island coordinates (x from the window's left, y from the top).
  auto moved = host.request({{"op", "notch_pointer"}, {"x", 298}, {"y", 16}});
  ASSERT_EQ(moved["ok"], true) << moved.dump();
  EXPECT_EQ(moved["desktop"], Json::parse(R"({"x":756.0,"y":16.0})"));
  auto state = notch_when(host, "hovering", true);
  ASSERT_EQ(state["hovering"], true);
  EXPECT_EQ(state["window"]["ignore_cursor"], false);

  // Inside the panel the page gets the pointer in the same coordinates.
  host.request({{"op", "notch_pointer"}, {"x", 100}, {"y", 120}});
  Json pointer;
  for (int i = 0; i < 100 && pointer.is_null(); ++i) {
    const Json answer = host.request({{"op", "events"}, {"window", "notch"}});
    for (const auto& e : answer["events"])
      if (e["event"] == "notch-pointer" && e["payload"] == Json::parse("[100.0,120.0]")) pointer = e;
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(pointer.is_null()) << "no notch-pointer [100, 120]";
  auto names = event_names(host, "notch");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0], "notch-hover");
  EXPECT_EQ(host.request({{"op", "events"}, {"window", "main"}})["events"].size(), 1u);  // the hover only

  EXPECT_EQ(host.invoke("notch_restore_focus", Json::object(), "notch")["ok"], true);
  front = host.request({{"op", "frontmost"}});
  EXPECT_NE(std::find(front["log"].begin(), front["log"].end(), "activate 42"), front["log"].end()) << front.dump();

  // Below the panel: the tracker leaves after four misses.
  host.request({{"op", "notch_pointer"}, {"x", 298}, {"y", 400}});
  state = notch_when(host, "hovering", false);
  EXPECT_EQ(state["hovering"], false);
  EXPECT_EQ(state["window"]["ignore_cursor"], true);
}

TEST_F(NotchOpsTest, BadNotchRequestsAreAnsweredWithErrors) {
  TestHost host(data);
  start(host);
  struct Case {
    Json request;
    std::string error;
  } cases[] = {
      {{{"op", "notch_pointer"}, {"x", 1}, {"y", 1}}, "no notch island is shown"},
      {{{"op", "set_monitors"}, {"monitors", 3}}, "\"monitors\" must be an array"},
      {{{"op", "set_monitors"}, {"monitors", {{{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}, {"notch", 5}}}}},
       "\"notch\" must be an object or null"},
      {{{"op", "set_monitors"}, {"monitors", {{{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}, {"notch", {{"top_inset", 3}}}}}}},
       "missing \"left_width\""},
      {{{"op", "frontmost"}, {"app", {{"id", 0}}}}, "\"id\" must be positive"},
      {{{"op", "frontmost"}, {"active", "yes"}}, "\"active\" must be a boolean"},
  };
  for (const auto& c : cases) {
    auto answer = host.request(c.request);
    EXPECT_EQ(answer["ok"], false) << c.request.dump();
    EXPECT_EQ(answer["error"], c.error) << c.request.dump();
  }
}

}  // namespace
