// The desktop shell against a real X display: pages load from the app scheme and talk
// through the bridge from their own windows, replies and events reach the right pages in
// order, navigation away is refused, and window operations from other threads are carried
// out on the main thread.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "config/app_context.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/main_thread.hpp"

namespace {

using shell::Json;
using namespace std::chrono_literals;

// A page whose script reports to the native side: its load, and every message it receives.
const char* kIndex =
    "<!doctype html><html><head><title>Quorvel</title><script src=\"/harness.js\"></script>"
    "</head><body><script>document.title = 'inline ran';</script></body></html>";
// The page calls `__quorvelBridge.receive` once for each message the native side delivers. Each
// message is turned back into a `page_got` invoke, which lets the test read everything a page
// received from its recorded calls. `__test.post` lets `eval` send any message as if the page had
// sent it.
const char* kHarness = R"js(
(function () {
  const post = (m) => window.webkit.messageHandlers.quorvel.postMessage(JSON.stringify(m));
  window.__quorvelBridge = {
    receive(text) { post({kind: 'invoke', id: 0, cmd: 'page_got', args: {message: JSON.parse(text)}}); }
  };
  window.__test = { post };
  document.addEventListener('DOMContentLoaded', () => post({kind: 'invoke', id: 1, cmd: 'page_loaded',
      args: {path: location.pathname, title: document.title, href: location.href}}));
})();
)js";

// Serves the two test documents as embedded assets, Brotli-compressed the same way the shell
// expects to unpack them.
class Assets {
 public:
  Assets() {
    add("/harness.js", kHarness);
    add("/index.html", kIndex);
  }
  std::span<const shell::EmbeddedAsset> files() const { return files_; }

 private:
  void add(const char* path, const std::string& raw) {
    // Blobs live in a deque because `emplace_back` there never moves earlier strings, so the data
    // pointers kept in `files_` stay valid as more assets are added.
    std::string& packed = blobs_.emplace_back(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
    std::size_t size = packed.size();
    // `size` goes in as the buffer's capacity and comes back as the compressed length, which the
    // buffer is then trimmed to.
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                          reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                          reinterpret_cast<std::uint8_t*>(packed.data()));
    packed.resize(size);
    // Each entry records the compressed bytes with their length and the uncompressed size.
    files_.push_back({path, reinterpret_cast<const unsigned char*>(packed.data()), size, raw.size()});
  }
  std::deque<std::string> blobs_;
  std::vector<shell::EmbeddedAsset> files_;
};

// One command the shell handed to the hook, with the label of the window whose page sent it.
struct Call {
  std::string window, command;
  Json args;
};

class GtkShell : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests need a display, so without `DISPLAY` each test is skipped rather than failed.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: the GTK shell tests need an X server";
    // Keeps GTK off the session bus and the accessibility bridge, so the tests depend only on the
    // X display.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    char dir[] = "/tmp/quorvel-gtk-test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    data_dir_ = dir;
    // Must run before gtk_init_check, since the handler only takes effect if its folders are set
    // before GTK starts.
    install_https_handler();
    shell::gtk::MainThread::bind();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "cannot open " << std::getenv("DISPLAY");

    auto config = config::build_app_context().value();
    // All configured windows start hidden; tests that need one on screen call show themselves.
    for (auto& w : config.windows) w.visible = false;
    shell::Hooks hooks;
    // Every command is recorded. `echo` answers at once with its own arguments. `later` answers
    // from a spawned task after 20 ms, so its reply reaches the page from another thread. The
    // copied `respond` stays usable after the hook returns.
    hooks.command = [this](shell::App& app, shell::Invocation call) {
      calls_.push_back({call.window, call.command, call.args});
      if (call.command == "echo") call.respond(call.args);
      if (call.command == "later")
        app.spawn_task([respond = call.respond] {
          std::this_thread::sleep_for(20ms);
          respond(Json("from a worker"));
        });
    };
    app_ = std::make_unique<shell::gtk::GtkApp>(std::move(config), hooks, platform::Platform{},
                                                util::system_clock(), data_dir_,
                                                std::vector<std::string>{"test"}, assets_.files());
    // Windows are created here, but no page is served until a test calls mark_ready.
    ASSERT_TRUE(app_->create_configured_windows().ok());
  }

  // The desktop's handler for https links, private to the test process: it writes the URL it
  // gets to opened_. GLib reads these folders once per process, before GTK starts.
  void install_https_handler() {
    // Built once and shared by every test in the process, since the XDG variables must not change
    // after GTK has read them. It yields an empty path if the folder cannot be made, and the check
    // below catches that.
    static const std::filesystem::path root = [] {
      char dir[] = "/tmp/quorvel-gtk-xdg.XXXXXX";
      if (!mkdtemp(dir)) return std::filesystem::path();
      const std::filesystem::path base = dir;
      std::filesystem::create_directories(base / "data" / "applications");
      std::filesystem::create_directories(base / "config");
      const auto script = base / "open-url.sh";
      // The script writes its first argument, the URL, to opened.txt with no trailing newline, so
      // one getline reads it whole.
      std::ofstream(script) << "#!/bin/sh\nprintf %s \"$1\" > '" << (base / "opened.txt").string()
                            << "'\n";
      // Makes the script executable so the desktop entry's Exec line can run it.
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
      // `%u` passes the opened URL to the script, and the MimeType line registers the entry for
      // https links.
      std::ofstream(base / "data" / "applications" / "quorvel-test-opener.desktop")
          << "[Desktop Entry]\nType=Application\nName=Test opener\nNoDisplay=true\n"
          << "Exec=" << script.string() << " %u\nMimeType=x-scheme-handler/https;\n";
      // Makes the test entry the default https handler for this process's XDG config folder.
      std::ofstream(base / "config" / "mimeapps.list")
          << "[Default Applications]\nx-scheme-handler/https=quorvel-test-opener.desktop\n";
      setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
      return base;
    }();
    ASSERT_FALSE(root.empty());
    opened_ = root / "opened.txt";
    // Clears any URL left by an earlier test in the same process.
    std::filesystem::remove(opened_);
  }

  void TearDown() override {
    // The app is destroyed before its data folder is removed.
    app_.reset();
    std::error_code ec;
    if (!data_dir_.empty()) std::filesystem::remove_all(data_dir_, ec);
  }

  template <class Pred>
  bool pump_until(Pred done, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The predicate is checked before each iteration, so an already-true condition returns at once
    // without pumping.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      // The loop iteration does not block; when nothing was pending, a 2 ms sleep avoids spinning.
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
    }
    return true;
  }
  void pump_for(std::chrono::milliseconds d) {
    // The predicate is never true, so this pumps for the full duration and its false result is
    // ignored.
    pump_until([] { return false; }, d);
  }

  std::vector<Call> calls(const std::string& command, const std::string& window = "") const {
    std::vector<Call> out;
    for (const auto& c : calls_)
      if (c.command == command && (window.empty() || c.window == window)) out.push_back(c);
    return out;
  }
  // Messages the page of `window` received, in order.
  std::vector<Json> received(const std::string& window) const {
    std::vector<Json> out;
    for (const auto& c : calls("page_got", window)) out.push_back(c.args["message"]);
    return out;
  }
  bool loaded(const std::string& window, std::size_t times = 1) {
    // `times` counts loads, so `loaded("main", 2)` waits for a second page load in that window.
    return pump_until([&] { return calls("page_loaded", window).size() >= times; });
  }
  void post_from(const std::string& window, const Json& message) {
    // Evaluates script in the window's page so the message travels page-to-native like a real page
    // call.
    ASSERT_TRUE(app_->get_window(window)->eval("__test.post(" + message.dump() + ")").ok());
  }

  Assets assets_;
  std::filesystem::path data_dir_;
  std::filesystem::path opened_;
  std::vector<Call> calls_;
  std::unique_ptr<shell::gtk::GtkApp> app_;
};

TEST_F(GtkShell, PageRequestsWaitForSetup) {
  // With no mark_ready, no page may load or call anything within 1.5 s.
  pump_for(1500ms);
  EXPECT_TRUE(calls_.empty()) << "served before setup returned";
  app_->mark_ready();
  EXPECT_TRUE(loaded("main"));
}

TEST_F(GtkShell, EveryWindowLoadsItsRouteAndTalksAsItself) {
  app_->mark_ready();
  const std::pair<const char*, const char*> routes[] = {
      {"main", "/"}, {"popup", "/popup"}, {"settings", "/settings"}, {"control", "/control"}};
  for (const auto& [label, path] : routes) {
    ASSERT_TRUE(loaded(label)) << label;
    const auto c = calls("page_loaded", label).at(0);
    EXPECT_EQ(c.args["path"], path);
    // The index document answered the route; its inline script was refused by the policy.
    EXPECT_EQ(c.args["title"], "Quorvel") << "inline script ran in " << label;
  }
}

// Each page must get its own reply and nothing else: the synchronous echo goes to main, the
// worker's reply to popup.
TEST_F(GtkShell, RepliesReachOnlyTheCallingPage) {
  app_->mark_ready();
  ASSERT_TRUE(loaded("main") && loaded("popup"));
  post_from("main", {{"kind", "invoke"}, {"id", 5}, {"cmd", "echo"}, {"args", {{"text", "grüße ✓"}}}});
  post_from("popup", {{"kind", "invoke"}, {"id", 6}, {"cmd", "later"}});
  ASSERT_TRUE(pump_until([&] { return !received("main").empty() && !received("popup").empty(); }));
  EXPECT_EQ(received("main").at(0),
            (Json{{"kind", "reply"}, {"id", 5}, {"ok", true}, {"value", {{"text", "grüße ✓"}}}}));
  EXPECT_EQ(received("popup").at(0),
            (Json{{"kind", "reply"}, {"id", 6}, {"ok", true}, {"value", "from a worker"}}));
  // Extra pumping afterwards shows that no reply arrives twice or in the other window.
  pump_for(200ms);
  EXPECT_EQ(received("main").size(), 1u);
  EXPECT_EQ(received("popup").size(), 1u);
}

TEST_F(GtkShell, RefusedOperationIsAnsweredWithAnError) {
  app_->mark_ready();
  ASSERT_TRUE(loaded("main"));
  // The main window is not permitted this window operation, so the shell answers with ok false and
  // an error naming the operation and window.
  post_from("main", {{"kind", "invoke"}, {"id", 9}, {"cmd", "plugin:window|set_ignore_cursor_events"},
                     {"args", {{"ignore", true}}}});
  ASSERT_TRUE(pump_until([&] { return !received("main").empty(); }));
  EXPECT_EQ(received("main").at(0)["ok"], false);
  EXPECT_EQ(received("main").at(0)["error"], "window|set_ignore_cursor_events not allowed for window main");
}

TEST_F(GtkShell, EventsFromAnotherThreadArriveInOrder) {
  app_->mark_ready();
  ASSERT_TRUE(loaded("main") && loaded("popup"));
  constexpr int kCount = 200;
  std::thread sender([&] {
    // The 200 `tick` events go to every window, so main gets exactly 200 and popup gets 200 plus
    // the targeted event.
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(app_->emit("tick", i).ok());
    // The payload contains bytes that are not valid UTF-8; the last expectation checks what the
    // page receives in their place.
    ASSERT_TRUE(app_->emit_to("popup", "only-popup", "\xff invalid UTF-8").ok());
  });
  sender.join();
  // Emitting to a label with no window fails instead of being dropped silently.
  EXPECT_FALSE(app_->emit_to("nobody", "x", nullptr).ok());
  // Popup must exceed `kCount` because it also receives `only-popup` after the ticks.
  ASSERT_TRUE(pump_until([&] { return received("main").size() >= kCount && received("popup").size() > kCount; }));
  pump_for(200ms);
  auto main = received("main");
  ASSERT_EQ(main.size(), std::size_t(kCount));
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(main[i], (Json{{"kind", "event"}, {"event", "tick"}, {"payload", i}}));
  auto popup = received("popup");
  ASSERT_EQ(popup.size(), std::size_t(kCount) + 1);
  EXPECT_EQ(popup.back()["event"], "only-popup");
  EXPECT_EQ(popup.back()["payload"], "\xef\xbf\xbd invalid UTF-8");
}

TEST_F(GtkShell, PageEmitsAreBroadcastToEveryWindow) {
  app_->mark_ready();
  for (const char* w : {"main", "popup", "settings", "control"}) ASSERT_TRUE(loaded(w));
  // A page's emit is broadcast to all four windows, the sending settings window included.
  post_from("settings", {{"kind", "emit"}, {"event", "settings-changed"}, {"payload", {{"kind", "theme"}}}});
  for (const char* w : {"main", "popup", "settings", "control"})
    ASSERT_TRUE(pump_until([&] { return !received(w).empty(); })) << w;
  EXPECT_EQ(received("control").at(0)["event"], "settings-changed");
}

TEST_F(GtkShell, NavigationStaysOnTheAppOrigin) {
  app_->mark_ready();
  ASSERT_TRUE(loaded("main"));
  ASSERT_TRUE(app_->get_window("main")->eval("location.href = 'https://example.org/';").ok());
  ASSERT_TRUE(app_->get_window("main")->eval("location.href = 'file:///etc/hostname';").ok());
  // 1.5 s gives the refused navigations time to load if they were allowed; the load count must
  // still be one.
  pump_for(1500ms);
  EXPECT_EQ(calls("page_loaded", "main").size(), 1u) << "a foreign page loaded";
  // Our own routes still load.
  ASSERT_TRUE(app_->get_window("main")->eval("location.href = 'quorvel://localhost/settings';").ok());
  ASSERT_TRUE(loaded("main", 2));
  EXPECT_EQ(calls("page_loaded", "main").at(1).args["path"], "/settings");
}

TEST_F(GtkShell, WindowOperationsFromAnotherThreadRunOnTheMainThread) {
  // No mark_ready is needed: only native window operations are exercised, with no page involved.
  auto popup = app_->get_window("popup");
  bool visible_after_show = false, visible_after_hide = true, done = false;
  std::thread worker([&] {
    EXPECT_TRUE(popup->show().ok());
    visible_after_show = popup->is_visible().value_or(false);
    EXPECT_TRUE(popup->set_size({300, 200}).ok());
    EXPECT_TRUE(popup->hide().ok());
    visible_after_hide = popup->is_visible().value_or(true);
    done = true;
  });
  // The test thread must keep pumping the main loop while the worker runs, because the worker's
  // operations are carried out on this thread.
  EXPECT_TRUE(pump_until([&] { return done; }));
  worker.join();
  EXPECT_TRUE(visible_after_show);
  EXPECT_FALSE(visible_after_hide);
}

TEST_F(GtkShell, LocalStorageIsSharedBetweenWindows) {
  app_->mark_ready();
  ASSERT_TRUE(loaded("main") && loaded("settings"));
  ASSERT_TRUE(app_->get_window("main")->eval("localStorage.setItem('quorvel.theme', 'dark');").ok());
  // Pumps briefly after the write in one window before reading it back from the other.
  pump_for(300ms);
  ASSERT_TRUE(app_->get_window("settings")
                  ->eval("__test.post({kind: 'invoke', id: 2, cmd: 'stored', args: {theme: localStorage.getItem('quorvel.theme')}})")
                  .ok());
  ASSERT_TRUE(pump_until([&] { return !calls("stored", "settings").empty(); }));
  EXPECT_EQ(calls("stored", "settings").at(0).args["theme"], "dark");
}

// Panel hints as the window manager sees them (run under openbox; without a window manager
// GDK writes the same state when the window is mapped).
TEST_F(GtkShell, PanelStyleSetsWindowManagerHints) {
  auto popup = app_->get_window("popup");
  shell::PanelStyle style;
  style.keep_above = style.all_workspaces = style.skip_taskbar = style.skip_pager = true;
  // The style is applied while hidden, and the hints are checked only after show.
  ASSERT_TRUE(popup->apply_panel_style(style).ok());
  ASSERT_TRUE(popup->show().ok());
  // Only the GTK window type exposes the `_NET_WM_STATE` list, hence the downcast.
  auto* gtk = static_cast<shell::gtk::GtkShellWindow*>(popup.get());
  std::vector<std::string> state;
  const std::vector<std::string> wanted = {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
                                           "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
  auto has_all = [&] {
    // `state` is refreshed on every check, so a failure prints the last list seen.
    state = gtk->wm_state();
    for (const auto& w : wanted)
      if (std::find(state.begin(), state.end(), w) == state.end()) return false;
    return true;
  };
  EXPECT_TRUE(pump_until(has_all, 5s)) << ::testing::PrintToString(state);
  ASSERT_TRUE(popup->hide().ok());
}

// Without a tray host (Xvfb has none) building the icon succeeds; an unreadable image fails.
TEST_F(GtkShell, TrayIcon) {
  shell::TrayOptions options;
  options.tooltip = "Quorvel";
  options.icon_png = app_->config().default_icon_png;
  EXPECT_TRUE(app_->create_tray(options, [](const shell::TrayEvent&) {}).ok());
  // Three bytes that are not an image make create_tray fail with the image error.
  options.icon_png = {1, 2, 3};
  auto bad = app_->create_tray(options, [](const shell::TrayEvent&) {});
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().starts_with("the tray image cannot be read")) << bad.error();
}

TEST_F(GtkShell, RevealingAMissingFileFails) {
  // The error text names the full missing path.
  auto r = app_->reveal_path((data_dir_ / "missing.png").string());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no such file: " + (data_dir_ / "missing.png").string());
}

// The opener's link handling: a click on a target "_blank" link to an https address is handed
// to the system's handler for https (one this test installs) and the page stays.
TEST_F(GtkShell, BlankTargetLinkGoesToTheSystem) {
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";
  app_->mark_ready();
  ASSERT_TRUE(loaded("main"));
  auto main = app_->get_window("main");
  ASSERT_TRUE(main->show().ok());
  // At position 0,0 the screen point 200,200 lies inside the window, and the fixed anchor covers
  // the whole viewport, so the click lands on the link.
  ASSERT_TRUE(main->set_position(shell::LogicalPosition{0, 0}).ok());
  ASSERT_TRUE(main->eval("const a = document.createElement('a'); a.href = 'https://example.org/';"
                         "a.target = '_blank'; a.textContent = 'x';"
                         "a.style = 'position:fixed;inset:0;display:block';"
                         "document.body.append(a);")
                  .ok());
  // Gives the page time to lay out the new anchor before the click.
  pump_for(500ms);
  // The click runs on its own thread because `std::system` blocks while the main loop must keep
  // running to handle it.
  std::thread click([] { (void)!std::system("xdotool mousemove 200 200 click 1"); });
  std::string url;
  // Polls up to 50 times 100 ms, about 5 s, for the handler script to write the URL.
  for (int i = 0; i < 50 && url.empty(); ++i) {
    pump_for(100ms);
    std::ifstream in(opened_);
    std::getline(in, url);
  }
  click.join();
  EXPECT_EQ(url, "https://example.org/");
  // The page stayed put: main still has its single load.
  EXPECT_EQ(calls("page_loaded", "main").size(), 1u);
}

}  // namespace
