// The control channel's platform ops, driven from outside as a test of the native side
// would drive them: shortcut presses, platform faults, tray events, focus, clipboard
// changes of several formats, the take-over folder and the host's own exit.
#include <algorithm>
#include <fstream>
#include <functional>

#include "host_process.hpp"
#include "support/image_fixtures.hpp"
#include "util/base64.hpp"

namespace {

using namespace testhost_process;

// A request with no field but its op (braces alone would make a one-element array of it).
Json op(const char* name) {
  Json r = Json::object();
  r["op"] = name;
  return r;
}

// Polls `done` every 50 ms for up to 5 s.
bool eventually(const std::function<bool()>& done) {
  // 100 tries, 50 ms apart, make the 5 s limit. The condition is checked once more after the last
  // sleep, so a change that lands in the final interval still counts.
  for (int i = 0; i < 100; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// Each call asks the host afresh, so two calls in a row may see different states. An unknown label
// gives a null Json, and indexing that null yields null.
Json window_of(TestHost& host, const std::string& label) {
  const Json answer = host.request(op("windows"));
  for (const auto& w : answer["windows"])
    if (w["label"] == label) return w;
  return nullptr;
}

// Counts windows whose focused flag is exactly true; a missing or non-boolean flag adds 0.
int focused_windows(TestHost& host) {
  int n = 0;
  const Json answer = host.request(op("windows"));
  for (const auto& w : answer["windows"]) n += w["focused"] == true;
  return n;
}

// Builds w×h RGBA bytes where byte i is seed + 5·i (wrapping at 256). Every fourth byte is then
// overwritten with 255, so alpha is fully opaque. For example, w=1, h=1, seed=1 gives 1, 6, 11,
// 255. Different seeds give different pixel data.
std::vector<unsigned char> rgba(std::uint32_t w, std::uint32_t h, unsigned char seed) {
  std::vector<unsigned char> out(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(seed + i * 5);
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
  return out;
}

// The PNG is base64-encoded because requests travel as JSON text.
std::string png_b64(std::uint32_t w, std::uint32_t h, unsigned char seed) {
  return util::base64::encode(fixtures::rgba_png(w, h, rgba(w, h, seed)));
}

// The same pixels stored as a four-sample TIFF with unassociated alpha, so a PNG and a TIFF made
// with equal arguments describe one image.
std::string tiff_b64(std::uint32_t w, std::uint32_t h, unsigned char seed) {
  fixtures::TiffImage spec;
  spec.width = w, spec.height = h, spec.spp = 4, spec.extra = EXTRASAMPLE_UNASSALPHA;
  spec.samples = rgba(w, h, seed);
  return util::base64::encode(fixtures::tiff_file(spec));
}

// start waits for the ready line. ok_request fails the test without stopping it on any answer
// whose ok is not true. has_event scans one window's recorded events.
class PlatformOps : public TestHostTest {
 protected:
  // A started host whose watcher has made its first pass.
  std::unique_ptr<TestHost> start(std::vector<std::string> args = {}, const std::filesystem::path* dir = nullptr) {
    // Without dir, the fixture's data folder is used; a test that runs several hosts passes a
    // folder for each.
    auto host = std::make_unique<TestHost>(dir ? *dir : data, std::move(args));
    auto ready = host->read_line();
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // the host is returned even when it is not ready.
    EXPECT_TRUE(ready && (*ready)["ready"] == true) << "the host did not start";
    // The 400 ms let the clipboard watcher finish its first pass, which marks what is already on
    // the clipboard as seen; a copy made before then would be ignored.
    std::this_thread::sleep_for(400ms);
    return host;
  }
  Json ok_request(TestHost& host, Json request) {
    auto answer = host.request(request);
    // The request is printed with the answer so a failing step shows which call it was.
    EXPECT_EQ(answer["ok"], true) << request.dump() << " -> " << answer.dump();
    return answer;
  }
  // The order of the registered list matters, because callers compare it as an array.
  Json registered(TestHost& host) { return ok_request(host, op("shortcuts"))["registered"]; }
  bool has_event(TestHost& host, const std::string& window, const std::string& event) {
    // Events are read without clearing, so repeated polling keeps seeing an event once it has
    // arrived.
    const Json answer = host.request({{"op", "events"}, {"window", window}});
    for (const auto& e : answer["events"])
      if (e["event"] == event) return true;
    return false;
  }
};

TEST_F(PlatformOps, ShortcutPressesReachOnlyRegisteredHandlers) {
  auto host = start();
  // At start only the popup's shortcut is registered.
  EXPECT_EQ(registered(*host), Json::array({"Control+Shift+KeyB"}));
  // A press of an unregistered chord is still answered ok, but delivered is false and the popup
  // stays hidden.
  EXPECT_EQ(ok_request(*host, {{"op", "press_shortcut"}, {"shortcut", "Control+Shift+KeyX"}})["delivered"], false);
  EXPECT_FALSE(window_of(*host, "popup")["visible"]);

  // The lower-case spelling reaches the Control+Shift+KeyB handler, so a press matches regardless
  // of how the chord is written.
  EXPECT_EQ(ok_request(*host, {{"op", "press_shortcut"}, {"shortcut", "ctrl+shift+b"}})["delivered"], true);
  // The popup is shown and focused after the press has been answered, hence the poll.
  ASSERT_TRUE(eventually([&] { return window_of(*host, "popup")["focused"] == true; }));
  EXPECT_EQ(window_of(*host, "popup")["visible"], true);
  EXPECT_EQ(window_of(*host, "main")["focused"], false) << "the popup took the focus";
  EXPECT_EQ(focused_windows(*host), 1);
  // clear:true returns the log and empties it, so the next plain read finds no ops.
  auto log = ok_request(*host, {{"op", "window_log"}, {"window", "popup"}, {"clear", true}});
  ASSERT_FALSE(log["scripts"].empty());
  // The last script run in the popup must contain the popup's open call.
  EXPECT_NE(log["scripts"].back().get<std::string>().find("__quorvelOpen"), std::string::npos);
  std::vector<std::string> names;
  for (const auto& op : log["ops"]) names.push_back(op["name"]);
  EXPECT_NE(std::find(names.begin(), names.end(), "set_focus"), names.end());
  EXPECT_EQ(ok_request(*host, {{"op", "window_log"}, {"window", "popup"}})["ops"], Json::array());

  // Enabling the paste queue from the settings window registers a second shortcut after the
  // popup's.
  ok_request(*host, {{"op", "invoke"}, {"window", "settings"}, {"cmd", "set_universal_paste"}, {"args", {{"enable", true}}}});
  EXPECT_EQ(registered(*host), Json::array({"Control+Shift+KeyB", "Command+Shift+KeyV"}));
  // A chord with an unknown key name is refused, so host->request is used here rather than
  // ok_request.
  auto bad = host->request({{"op", "press_shortcut"}, {"shortcut", "Control+Nonsense"}});
  EXPECT_EQ(bad["ok"], false);
}

TEST_F(PlatformOps, RefusedRegistrationsAndWritesReachTheCommands) {
  auto host = start();
  // With this fault set, registering fails with the given text, and update_shortcut must pass that
  // text back in its error.
  ok_request(*host, {{"op", "set_fault"}, {"fault", "register_shortcut"}, {"error", "grab refused"}});
  auto refused = host->invoke("update_shortcut", {{"shortcutStr", "Control+Shift+KeyK"}}, "settings");
  EXPECT_EQ(refused["ok"], false);
  EXPECT_NE(refused["error"].get<std::string>().find("grab refused"), std::string::npos) << refused.dump();
  // A null error clears the fault.
  ok_request(*host, {{"op", "set_fault"}, {"fault", "register_shortcut"}, {"error", nullptr}});
  EXPECT_EQ(host->invoke("update_shortcut", {{"shortcutStr", "Control+Shift+KeyK"}}, "settings")["ok"], true);
  EXPECT_EQ(registered(*host), Json::array({"Control+Shift+KeyK"}));

  // take_shortcut marks the chord as held elsewhere, so registering it fails and the command
  // registers the previous chord again.
  ok_request(*host, {{"op", "take_shortcut"}, {"shortcut", "Control+Shift+KeyJ"}});
  EXPECT_EQ(host->invoke("update_shortcut", {{"shortcutStr", "Control+Shift+KeyJ"}}, "settings")["ok"], false);
  EXPECT_EQ(registered(*host), Json::array({"Control+Shift+KeyK"})) << "the previous one is registered again";

  // With the write fault set, copy_clip fails and no pasteboard write is counted.
  ok_request(*host, {{"op", "set_fault"}, {"fault", "pasteboard_write"}, {"error", "no owner"}});
  EXPECT_EQ(host->invoke("copy_clip", {{"content", "not written"}})["ok"], false);
  EXPECT_EQ(ok_request(*host, op("pasteboard"))["writes"], 0);
  ok_request(*host, {{"op", "set_fault"}, {"fault", "pasteboard_write"}, {"error", nullptr}});
  EXPECT_EQ(host->invoke("copy_clip", {{"content", "written"}})["ok"], true);

  // An unknown fault name is refused, and the error names it.
  auto unknown = host->request({{"op", "set_fault"}, {"fault", "gravity"}, {"error", "x"}});
  EXPECT_EQ(unknown["error"], "unknown fault gravity");
}

TEST_F(PlatformOps, PasteQueueMeetsTrustAndKeyFaults) {
  auto host = start();
  // The paste queue must be enabled before copies fill it.
  ok_request(*host, {{"op", "invoke"}, {"window", "settings"}, {"cmd", "set_universal_paste"}, {"args", {{"enable", true}}}});
  ok_request(*host, {{"op", "copy_text"}, {"text", "queued one"}});
  // copy_text stands for another app's copy; the watcher picks it up asynchronously, hence the
  // poll.
  ASSERT_TRUE(eventually([&] { return host->invoke("get_queue_items")["value"].size() == 1; }));
  const Json paste_next = {{"op", "press_shortcut"}, {"shortcut", "Command+Shift+KeyV"}};

  // Without accessibility trust the press is still delivered, and the main window is told through
  // an event that the permission is needed.
  ok_request(*host, {{"op", "set_accessibility"}, {"trusted", false}});
  EXPECT_EQ(ok_request(*host, paste_next)["delivered"], true);
  EXPECT_TRUE(eventually([&] { return has_event(*host, "main", "paste-queue-needs-accessibility"); }));
  ok_request(*host, {{"op", "set_accessibility"}, {"trusted", true}});

  // A failing key post must put the item back at the front of the queue and record no keys.
  ok_request(*host, {{"op", "set_fault"}, {"fault", "post_key"}, {"error", "no XTEST"}});
  std::this_thread::sleep_for(600ms);  // past the press debounce
  ok_request(*host, paste_next);
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(host->invoke("get_queue_items")["value"], Json::array({"queued one"})) << "put back at the front";
  // posted_keys lists only key events that were posted; with the fault set there are none.
  EXPECT_EQ(ok_request(*host, op("posted_keys"))["keys"], Json::array());

  ok_request(*host, {{"op", "set_fault"}, {"fault", "post_key"}, {"error", nullptr}});
  ok_request(*host, paste_next);
  ASSERT_TRUE(eventually([&] { return host->invoke("get_queue_items")["value"].empty(); }));
  // At least two key events must be posted, and among them a KeyV press forms the paste chord.
  ASSERT_TRUE(eventually([&] { return ok_request(*host, op("posted_keys"))["keys"].size() >= 2; }));
  const Json keys = ok_request(*host, op("posted_keys"))["keys"];
  bool chord = false;
  for (const auto& k : keys) chord = chord || (k["key"] == "KeyV" && k["down"] == true);
  EXPECT_TRUE(chord) << keys.dump();
  // After the paste, the pasteboard holds the queued text.
  EXPECT_EQ(ok_request(*host, op("pasteboard"))["text"], "queued one");
}

TEST_F(PlatformOps, TrayEventsOfEveryKind) {
  auto host = start();
  // The icon's rectangle covers x 1800–1824 and y 0–28, so every event at (1810, 10) falls inside
  // it.
  const Json rect = {{"x", 1800}, {"y", 0}, {"width", 24}, {"height", 28}};
  struct Case {
    const char* kind;
    const char* button;
    const char* state;
    bool opens_control;
  };
  // Only a left or right release opens the control window; hovering, presses and a middle release
  // leave it hidden. Each case that opens it closes it again, so every case starts with the window
  // hidden.
  const Case cases[] = {
      {"enter", "left", "up", false},  {"move", "left", "up", false},  {"leave", "left", "up", false},
      {"click", "left", "down", false}, {"click", "middle", "up", false}, {"click", "right", "down", false},
      {"click", "left", "up", true},   {"click", "right", "up", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.button + " " + c.state);
    ok_request(*host, {{"op", "tray_event"}, {"kind", c.kind}, {"button", c.button}, {"state", c.state},
                       {"x", 1810}, {"y", 10}, {"rect", rect}});
    auto control = window_of(*host, "control");
    EXPECT_EQ(control["visible"], c.opens_control);
    if (c.opens_control) {
      // A y of at most 200 shows the window was placed just under an icon that spans y 0–28.
      EXPECT_LE(control["y"].get<int>(), 200) << "placed under the icon: " << control.dump();
      // A click with no button or state given still toggles the window off.
      ok_request(*host, {{"op", "tray_event"}, {"kind", "click"}, {"x", 1810}, {"y", 10}, {"rect", rect}});
      EXPECT_EQ(window_of(*host, "control")["visible"], false) << "a second click hides it";
    }
  }
  // Main is unfocused first, so the double click has to bring focus back rather than find it
  // already set.
  ok_request(*host, {{"op", "window_event"}, {"window", "main"}, {"kind", "unfocused"}});
  ok_request(*host, {{"op", "tray_event"}, {"kind", "double_click"}, {"x", 1810}, {"y", 10}, {"rect", rect}});
  auto main = window_of(*host, "main");
  EXPECT_EQ(main["visible"], true);
  EXPECT_EQ(main["focused"], true);
  // An unknown kind is refused, and the error names it.
  EXPECT_EQ(host->request({{"op", "tray_event"}, {"kind", "wave"}, {"x", 0}, {"y", 0}, {"rect", rect}})["error"],
            "unknown kind wave");
}

TEST_F(PlatformOps, FocusMovesAndTheFlagsAreReported) {
  auto host = start();
  // window_event simulates what the platform reports, and the host's focus flags follow it.
  ok_request(*host, {{"op", "window_event"}, {"window", "main"}, {"kind", "focused"}});
  EXPECT_EQ(window_of(*host, "main")["focused"], true);
  ok_request(*host, {{"op", "window_event"}, {"window", "main"}, {"kind", "unfocused"}});
  EXPECT_EQ(window_of(*host, "main")["focused"], false);
  EXPECT_EQ(focused_windows(*host), 0);
  ok_request(*host, {{"op", "window_event"}, {"window", "main"}, {"kind", "focused"}});
  // Focusing settings while main is focused clears main's flag, so at most one window holds focus.
  ok_request(*host, {{"op", "window_event"}, {"window", "settings"}, {"kind", "focused"}});
  EXPECT_EQ(window_of(*host, "main")["focused"], false);
  EXPECT_EQ(focused_windows(*host), 1);

  // The popup ignores the pointer while hidden and floats above other windows.
  auto popup = window_of(*host, "popup");
  EXPECT_EQ(popup["ignore_pointer"], true) << popup.dump();
  EXPECT_EQ(popup["always_on_top"], true) << popup.dump();
  EXPECT_EQ(window_of(*host, "main")["ignore_pointer"], false);
}

TEST_F(PlatformOps, OneChangeOfSeveralFormatsGivesOneClip) {
  auto host = start();
  // One copy carrying both text and a PNG yields a single clip of kind image.
  ok_request(*host, {{"op", "copy"}, {"text", "caption"}, {"png", png_b64(3, 2, 1)}});
  ASSERT_EQ(clips_when(1, *host)["value"].size(), 1u);
  EXPECT_EQ(host->invoke("get_clips")["value"][0][1], "image");
  // PNG and TIFF made from the same pixels with seed 9 must be stored as one clip.
  ok_request(*host, {{"op", "copy"}, {"png", png_b64(4, 4, 9)}, {"tiff", tiff_b64(4, 4, 9)}});
  ASSERT_EQ(clips_when(2, *host)["value"].size(), 2u);
  // The wait gives the watcher time to store any extra clip from the same change before counting.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(host->invoke("get_clips")["value"].size(), 2u) << "PNG and TIFF of one image are one clip";
  // A payload that is not valid base64 makes the copy op fail.
  EXPECT_EQ(host->request({{"op", "copy"}, {"png", "not base64!"}})["ok"], false);
}

TEST_F(PlatformOps, PasteboardBeforeStartIsSeenByTheFirstPass) {
  // --pasteboard fills the pasteboard before the watcher's first pass, so that content is marked
  // as seen and never stored.
  auto host = start({"--pasteboard", Json{{"text", "there before start"}}.dump()});
  EXPECT_EQ(ok_request(*host, op("pasteboard"))["text"], "there before start");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(host->invoke("get_clips")["value"], Json::array());
  ok_request(*host, {{"op", "copy_text"}, {"text", "after start"}});
  // Only the copy made after start is stored.
  auto clips = clips_when(1, *host);
  ASSERT_EQ(clips["value"].size(), 1u);
  EXPECT_EQ(clips["value"][0][0], "after start");
}

TEST_F(PlatformOps, TempFolderIsTakenOverOnlyWhenNamed) {
  const auto older = data / "older";
  {
    // The first host fills a folder of its own and exits with status 0 before the folder is
    // reused.
    auto host = start({}, &older);
    ok_request(*host, {{"op", "copy_text"}, {"text", "from the older folder"}});
    ASSERT_EQ(clips_when(1, *host)["value"].size(), 1u);
    EXPECT_EQ(host->finish(), 0);
  }
  const auto without = data / "without";
  {
    // A host on a fresh folder given no --temp starts with no clips.
    auto host = start({}, &without);
    EXPECT_EQ(host->invoke("get_clips")["value"], Json::array()) << "no hidden default";
  }
  const auto with = data / "with";
  // --temp names the older folder; the new host takes its clips over, while the older database
  // file stays in place.
  auto host = start({"--temp", older.string()}, &with);
  auto clips = host->invoke("get_clips");
  ASSERT_EQ(clips["value"].size(), 1u) << clips.dump();
  EXPECT_EQ(clips["value"][0][0], "from the older folder");
  EXPECT_TRUE(std::filesystem::exists(older / "quorvel.db")) << "the older file stays";
}

// Ending used to wait for stdin's lock, held by the reader blocked on the next line; it
// showed only now and then, so each way out is tried many times.
TEST_F(PlatformOps, HostEndsPromptlyEveryTime) {
  // Each way out with its expected status: the exit op ends with its given status 3, and closing
  // control ends with 0.
  const std::pair<const char*, Json> ways[] = {
      {"exit op", {{"op", "exit"}, {"status", 3}}},
      {"close request for control", {{"op", "window_event"}, {"window", "control"}, {"kind", "close_requested"}}},
  };
  for (const auto& [name, request] : ways) {
    for (int attempt = 0; attempt < 15; ++attempt) {
      SCOPED_TRACE(std::string(name) + " #" + std::to_string(attempt));
      // Each attempt starts from an empty folder, so attempts do not see one another's database.
      std::filesystem::remove_all(data / "db");
      TestHost host(data / "db");
      ASSERT_TRUE(host.read_line().has_value());
      host.send(request);
      // The 5 s bound makes a host stuck on standard input fail here instead of hanging the test.
      const auto status = host.wait_exit(5s);
      ASSERT_TRUE(status.has_value()) << "the host did not end";
      // A request with no status field expects exit status 0.
      EXPECT_EQ(*status, request.contains("status") ? 3 : 0);
    }
  }
}

}  // namespace
