/*
 * End-to-end paste tests on a live X server using the paste_target client. Each test starts that
 * client, focuses it with xdotool, puts text on the clipboard with xclip, then triggers a paste
 * and reads the lines the client prints. The first two tests drive the keyboard of
 * X11InputServices directly; the last wires the pasteboard, a simulated app, a database with
 * universal_paste on, the global shortcuts and the clipboard watcher, and checks that queued
 * copies come out one per Super+Shift+V, in order.
 */
#include <atomic>
#include <filesystem>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/capture_sinks.hpp"
#include "app/shortcuts/paste_queue.hpp"
#include "app/shortcuts/shortcuts.hpp"
#include "clipboard/watcher.hpp"
#include "database/open.hpp"
#include "database/settings.hpp"
#include "platform/x11/x11_input_services.hpp"
#include "platform/x11/x11_pasteboard.hpp"
#include "shell/sim/sim_app.hpp"
#include "x11_input_support.hpp"

namespace {

namespace fs = std::filesystem;
using platform::Key;
using std::chrono::milliseconds;
using x11input::Child;
using x11input::sh;
using x11input::wait_until;

// The text client, started and given the keyboard focus.
std::unique_ptr<Child> focused_target() {
  auto target = std::make_unique<Child>(std::vector<std::string>{PASTE_TARGET});
  auto ready = target->line_starting("ready ");
  if (!ready) return nullptr;
  // substr(6) drops "ready ", leaving the window id; --sync waits for the focus change, and the
  // client's own "focus" line confirms it before any key is sent.
  if (sh("xdotool windowfocus --sync " + ready->substr(6)) != 0) return nullptr;
  if (!target->line_starting("focus")) return nullptr;
  return target;
}

// Copies with xclip and waits until xclip serves the text.
void copy_with_xclip(const std::string& text) {
  // Its output detached: the backgrounded xclip lives until the clipboard is taken.
  ASSERT_EQ(sh("printf %s '" + text + "' | xclip -selection clipboard >/dev/null 2>&1"), 0);
  ASSERT_TRUE(wait_until([&] {
    // Polled because the backgrounded xclip may not own the clipboard yet; the text is spliced
    // into single quotes, so it must not contain one.
    return sh("test \"$(xclip -selection clipboard -o 2>/dev/null)\" = '" + text + "'") == 0;
  }));
}

class X11Paste : public ::testing::Test {
 protected:
  std::unique_ptr<platform::x11::X11InputServices> input;
  void SetUp() override {
    SKIP_WITHOUT_X_TOOLS();
    auto opened = platform::x11::X11InputServices::open();
    ASSERT_TRUE(opened.ok()) << opened.error();
    input = std::move(*opened);
  }
  void TearDown() override { x11input::release_clipboard(); }
  // Press and release are posted 10 ms apart, after prepare_synthetic.
  void chord() {
    ASSERT_TRUE(input->keyboard->prepare_synthetic().ok());
    ASSERT_TRUE(input->keyboard->post_key(Key::V, platform::mods::Control, true).ok());
    std::this_thread::sleep_for(milliseconds(10));
    ASSERT_TRUE(input->keyboard->post_key(Key::V, platform::mods::Control, false).ok());
  }
};

TEST_F(X11Paste, TheChordPastesIntoTheFocusedClient) {
  EXPECT_TRUE(input->keyboard->is_trusted(false));
  auto target = focused_target();
  ASSERT_TRUE(target);
  copy_with_xclip("chord text 1");
  chord();
  auto pasted = target->line_starting("paste");
  ASSERT_TRUE(pasted);
  EXPECT_EQ(*pasted, "paste:chord text 1");
}

TEST_F(X11Paste, HeldModifiersAreLetGoFirstAndKeyStateIsRead) {
  auto target = focused_target();
  ASSERT_TRUE(target);
  copy_with_xclip("exactly control");
  ASSERT_EQ(sh("xdotool keydown shift"), 0);
  x11input::OnExit shift_up("xdotool keyup shift");
  chord();
  // 118 is XK_v, and state 4 is ControlMask alone; ShiftMask (1) missing shows the held Shift was
  // released for the chord.
  auto key = target->line_starting("key 118 ");  // XK_v
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, "key 118 state 4");  // Control only, Shift let go
  EXPECT_EQ(target->line_starting("paste"), "paste:exactly control");

  ASSERT_EQ(sh("xdotool keydown v"), 0);
  // Each value_or default is the opposite of the expected answer, so an error fails the check.
  EXPECT_EQ(input->keyboard->is_key_down(Key::V).value_or(false), true);
  ASSERT_EQ(sh("xdotool keyup v"), 0);
  EXPECT_EQ(input->keyboard->is_key_down(Key::V).value_or(true), false);
}

// Universal paste on: copies made with xclip are queued by the clipboard watcher and pasted
// one per shortcut press into the focused client.
TEST_F(X11Paste, QueuedCopiesArePastedOnePerPressInOrder) {
  auto pasteboard = platform::x11::X11Pasteboard::open();
  ASSERT_TRUE(pasteboard.ok()) << pasteboard.error();
  platform::Platform services;
  services.pasteboard = pasteboard->get();
  input->fill(services);

  shell::sim::SimOptions options;
  // Tasks run on a pool while run_loop runs on its own thread.
  options.tasks = shell::sim::TaskMode::Pool;
  auto app = std::make_unique<shell::sim::SimApp>(shell::AppConfig{}, services, util::system_clock(), options);
  shell::WindowConfig main_window;
  main_window.label = "main";
  (void)app->create_window(main_window);
  std::thread loop([&] { app->run_loop(); });

  // mkdtemp replaces the XXXXXX in place, which is why the template lives in a writable string.
  std::string tmpl = (fs::temp_directory_path() / "quorvel-paste-test-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  database::OpenPaths paths{fs::path(tmpl) / "data", fs::path(tmpl) / "tmp"};
  fs::create_directories(paths.temp_dir);
  auto opened = database::open_database(paths);
  ASSERT_TRUE(std::holds_alternative<database::Connection>(opened));
  auto db = std::make_shared<database::DbState>(std::move(std::get<database::Connection>(opened)));
  {
    auto lock = db->lock();
    // Written before the shortcuts are registered and before the watcher starts.
    ASSERT_TRUE(database::set_setting(lock, "universal_paste", "true").ok());
  }
  app->state().put(db);
  auto reg = app::register_global_shortcuts(*app);
  ASSERT_TRUE(reg.popup.ok()) << reg.popup.error();
  ASSERT_TRUE(reg.queue && reg.queue->ok());

  app::AppCaptureSinks sinks(*app, app::CaptureHooks{nullptr, nullptr, nullptr, app::handle_new_copy});
  clipboard::Watcher watcher({**pasteboard, *db, sinks, util::system_clock(), app::capture_state(*app)});
  std::atomic<bool> stop{false}, started{false};
  std::thread watching([&] {
    // The started flag is set only after start(), so the copies made after the wait are new
    // content.
    watcher.start();  // what is on the clipboard now counts as seen
    started = true;
    while (!stop) watcher.poll_once();
  });
  ASSERT_TRUE(wait_until([&] { return started.load(); }));

  const std::vector<std::string> texts{"first queued", "second queued", "third queued"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    copy_with_xclip(texts[i]);
    // Waits for each copy to be queued before making the next, since each copy replaces the last
    // and one the watcher never saw would be lost.
    EXPECT_TRUE(wait_until([&] { return app::queue_items(*app).size() == i + 1; })) << texts[i];
  }
  EXPECT_EQ(app::queue_items(*app), texts);

  auto target = focused_target();
  ASSERT_TRUE(target);
  for (const auto& text : texts) {
    ASSERT_EQ(sh("xdotool key super+shift+v"), 0);
    // Up to 5 s for each paste, which goes through the shortcut, the queue and the target's
    // conversion.
    auto pasted = target->line_starting("paste", std::chrono::seconds(5));
    ASSERT_TRUE(pasted) << text;
    EXPECT_EQ(*pasted, "paste:" + text);
  }
  // Our own clipboard writes are not queued again.
  std::this_thread::sleep_for(milliseconds(400));
  EXPECT_TRUE(app::queue_items(*app).empty());

  // Shutdown in order: stop the watcher, stop the scheduler so run_loop returns, join, destroy the
  // app, then remove the temporary directory.
  stop = true;
  watching.join();
  app->scheduler().stop();
  loop.join();
  app.reset();
  fs::remove_all(tmpl);
}

}  // namespace
