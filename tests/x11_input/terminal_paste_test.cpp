/*
 * Drives one queued paste end to end against real X11 clients. The fixture opens the X11
 * pasteboard and input services, hands them to a simulated app whose loop runs on its own thread,
 * and makes a scratch folder. Each test starts a client, focuses its window with xdotool, records
 * and pastes a string, then checks what the client received. TearDown stops the scheduler before
 * joining the loop thread, then releases the clipboard and removes the folder.
 */
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/shortcuts/paste_queue.hpp"
#include "platform/x11/x11_input_services.hpp"
#include "platform/x11/x11_pasteboard.hpp"
#include "shell/sim/sim_app.hpp"
#include "x11_input_support.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using x11input::Child;
using x11input::sh;
using x11input::wait_until;

// One queued paste, the whole road: the X11 clipboard, the chord for the focused window.
class QueuedPaste : public ::testing::Test {
 protected:
  // Declared before app, so they are destroyed after it: app gets raw pointers to them through the
  // Platform built in SetUp.
  std::unique_ptr<platform::x11::X11Pasteboard> pasteboard;
  std::unique_ptr<platform::x11::X11InputServices> input;
  std::unique_ptr<shell::sim::SimApp> app;
  // Runs app->run_loop; joined only in TearDown, after the scheduler is stopped.
  std::thread loop;
  fs::path dir;

  void SetUp() override {
    // A skip returns from SetUp with app still null, so TearDown neither stops nor joins anything.
    SKIP_WITHOUT_X_TOOLS();
    auto board = platform::x11::X11Pasteboard::open();
    ASSERT_TRUE(board.ok()) << board.error();
    pasteboard = std::move(*board);
    auto opened = platform::x11::X11InputServices::open();
    ASSERT_TRUE(opened.ok()) << opened.error();
    input = std::move(*opened);
    platform::Platform services;
    services.pasteboard = pasteboard.get();
    input->fill(services);
    shell::sim::SimOptions options;
    options.tasks = shell::sim::TaskMode::Pool;
    app = std::make_unique<shell::sim::SimApp>(shell::AppConfig{}, services, util::system_clock(), options);
    // The loop starts before the folder is made, so a failing mkdtemp assertion still leaves app
    // set and TearDown joins the thread.
    loop = std::thread([this] { app->run_loop(); });
    // mkdtemp rewrites the trailing XXXXXX in place, hence the writable string; if it fails, dir
    // stays empty and remove_all is skipped.
    std::string tmpl = (fs::temp_directory_path() / "quorvel-terminal-paste-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    if (app) {
      // Stopping first lets run_loop return; joining without it would wait on the loop.
      app->scheduler().stop();
      loop.join();
    }
    x11input::release_clipboard();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  // Records text as a new copy, then pastes the single queued item into whichever window has
  // focus.
  void paste(const std::string& text) {
    app::handle_new_copy(*app, text);
    app::paste_one_queued_item(*app);
  }
};

// Each terminal reads raw bytes (no line editing, no echo) into a file: what the pasted chord
// typed reaches it byte for byte. Control+V would arrive as the byte 0x16 (quoted insert).
TEST_F(QueuedPaste, TerminalsGetTheText) {
  struct Terminal {
    const char* program;
    const char* title_option;
  };
  for (const Terminal t : {Terminal{"stterm", "-t"}, Terminal{"xterm", "-T"}}) {
    SCOPED_TRACE(t.program);
    // A missing terminal counts as a failure, not a skip, and the loop moves on to the next
    // terminal.
    if (std::system((std::string("command -v ") + t.program + " >/dev/null").c_str()) != 0) {
      ADD_FAILURE() << t.program << " is not installed (scripts/setup.sh --test installs it)";
      continue;
    }
    const std::string text = std::string("queued into ") + t.program;
    const fs::path out = dir / (std::string(t.program) + ".typed");
    // The fixed title lets xdotool find the window by exact name; head reads exactly text.size()
    // bytes and exits, which closes the terminal.
    Child terminal({std::string("/usr/bin/") + t.program, t.title_option, "quorvel-terminal-test", "-e", "sh", "-c",
                    "stty raw -echo; head -c " + std::to_string(text.size()) + " > '" + out.string() + "'"});
    // Both --sync flags wait until the window exists and has taken the focus.
    ASSERT_EQ(sh("xdotool search --sync --onlyvisible --name '^quorvel-terminal-test$' windowfocus --sync >/dev/null"), 0);
    std::this_thread::sleep_for(milliseconds(300));  // the shell has set the terminal raw
    paste(text);
    std::string typed;
    // The file can fill in pieces, so it is reread until it holds at least text.size() bytes or 5
    // s pass.
    EXPECT_TRUE(wait_until([&] {
      std::ifstream in(out);
      typed.assign(std::istreambuf_iterator<char>(in), {});
      return typed.size() >= text.size();
    }));
    EXPECT_EQ(typed, text);
    // Waiting for the window to close keeps the next terminal's search from matching this one.
    EXPECT_TRUE(wait_until([] { return sh("xdotool search --name '^quorvel-terminal-test$' >/dev/null") != 0; }));
  }
}

TEST_F(QueuedPaste, AGtkEntryGetsTheText) {
  if (std::system("/usr/bin/python3 -c 'import gi; gi.require_version(\"Gtk\", \"3.0\")' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-gi with GTK 3 is not installed";
  Child entry({"/usr/bin/python3", "tests/x11_input/gtk_entry.py"});
  // The script prints "ready <window id>"; substr(6) drops "ready " to leave the id.
  auto ready = entry.line_starting("ready ");
  ASSERT_TRUE(ready);
  ASSERT_EQ(sh("xdotool windowfocus --sync " + ready->substr(6)), 0);
  std::this_thread::sleep_for(milliseconds(200));
  paste("queued into an entry");
  // Earlier lines are skipped until one starting with "text:queued" appears within 5 s.
  auto text = entry.line_starting("text:queued", std::chrono::seconds(5));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "text:queued into an entry");
}

}  // namespace
