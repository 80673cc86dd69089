/*
 * Tests the command-line front end and its link to the running app. parse_command_line turns an
 * argument list into at most one action request, plus help, version and autostart flags, or else
 * an error text. without_actions builds restart arguments, and usage_text builds the help text.
 * run_request carries out a named request on the simulated desktop of the shortcut fixture and
 * answers Done, Refused or Unknown. A toggle-popup request takes the popup shortcut's debounce,
 * and a paste-next request hands its paste to the background paste-queue worker, so those tests
 * poll for the outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

#include "compose/command_line.hpp"
#include "app/shortcuts/paste_queue.hpp"
#include "app/app_state.hpp"
#include "shortcut_fixture.hpp"

namespace {

using Strings = std::vector<std::string>;
using std::chrono::milliseconds;

// Each case pairs an argument list with the expected request, help flag, error, version and
// autostart; the last two default to false. Repeating the same action is accepted, but two
// different actions fail, so {"--toggle-popup", "--paste-next"} gives "only one action may be
// given". Help and version may come with an action. Short "-v", bare words and near-miss spellings
// are unknown options.
TEST(CommandLine, ParsesTheActionsAndRefusesTheRest) {
  // An extra accepted option is known only when passed in, which is why "--automation" alone is
  // refused in the case without it.
  const std::string_view extra[] = {"--automation"};
  struct Case {
    Strings args;
    bool with_extra;
    std::string request;
    bool help;
    std::string error;
    bool version = false;
    bool autostart = false;
  };
  const Case cases[] = {
      {{}, false, "", false, ""},
      {{"--toggle-popup"}, false, "toggle-popup", false, ""},
      {{"--paste-next"}, false, "paste-next", false, ""},
      {{"--toggle-popup", "--toggle-popup"}, false, "toggle-popup", false, ""},
      {{"--help"}, false, "", true, ""},
      {{"-h", "--paste-next"}, false, "paste-next", true, ""},
      {{"--version"}, false, "", false, "", true},
      {{"--version", "--help"}, false, "", true, "", true},
      {{"-v"}, false, "", false, "unknown option \"-v\""},
      {{"--toggle-popup", "--paste-next"}, false, "toggle-popup", false, "only one action may be given"},
      {{"--popup"}, false, "", false, "unknown option \"--popup\""},
      {{"toggle-popup"}, false, "", false, "unknown option \"toggle-popup\""},
      {{"--automation", "--toggle-popup"}, true, "toggle-popup", false, ""},
      {{"--automation"}, false, "", false, "unknown option \"--automation\""},
      {{"--autostart"}, false, "", false, "", false, true},
      {{"--autostart", "--toggle-popup"}, false, "toggle-popup", false, "", false, true},
      {{"--auto-start"}, false, "", false, "unknown option \"--auto-start\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    auto parsed = c.with_extra ? app::parse_command_line(c.args, extra) : app::parse_command_line(c.args);
    EXPECT_EQ(parsed.error, c.error);
    // When an error is expected, the case defines no other fields, so the remaining checks are
    // skipped.
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.request, c.request);
    EXPECT_EQ(parsed.help, c.help);
    EXPECT_EQ(parsed.version, c.version);
    EXPECT_EQ(parsed.autostart, c.autostart);
  }
}

// The first element is kept as the program path, even when it looks like an action. Later action
// flags and --autostart are dropped, while --automation and --help stay, so {"--paste-next",
// "--paste-next", "--help"} becomes {"--paste-next", "--help"}.
TEST(CommandLine, RestartArgumentsLeaveTheActionOut) {
  EXPECT_EQ(app::without_actions(Strings{"/opt/quorvel", "--automation", "--toggle-popup"}),
            (Strings{"/opt/quorvel", "--automation"}));
  EXPECT_EQ(app::without_actions(Strings{"/usr/bin/quorvel", "--autostart"}), (Strings{"/usr/bin/quorvel"}));
  EXPECT_EQ(app::without_actions(Strings{"--paste-next", "--paste-next", "--help"}), (Strings{"--paste-next", "--help"}));
}

// Each option must start an indented line ("\n  " then the option then a space), so a mention
// inside some other sentence does not pass.
TEST(CommandLine, HelpListsEveryOption) {
  const std::string help = app::usage_text();
  for (const char* option : {"--toggle-popup", "--paste-next", "--autostart", "--help", "--version"}) {
    EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
  }
}

class CommandLineRequest : public shortcuttest::ShortcutTest {};

// One 1440x900 monitor gives the popup somewhere to open. Requests at 0, 100 and 400 ms all answer
// Done, but the one at 100 ms falls inside the debounce and changes nothing, so only one open and
// one close are seen. An unrecognised request name answers Unknown.
TEST_F(CommandLineRequest, TogglePopupActsAsThePopupShortcut) {
  using shell::instance::Answer;
  desk.displays.set_monitors({platform::sim::make_monitor({0, 0, 1440, 900}, {0, 0, 1440, 900})});
  EXPECT_EQ(app::run_request(*desk.app, "toggle-popup").answer, Answer::Done);
  desk.advance(milliseconds(100));
  EXPECT_EQ(app::run_request(*desk.app, "toggle-popup").answer, Answer::Done);  // inside the shortcut's debounce
  desk.advance(milliseconds(300));
  EXPECT_EQ(app::run_request(*desk.app, "toggle-popup").answer, Answer::Done);
  EXPECT_EQ(desk.events(), (Strings{"popup-open", "popup-close"}));
  EXPECT_EQ(app::run_request(*desk.app, "present-all").answer, Answer::Unknown);
}

// While universal_paste is off, the request is refused with a reason and the queue keeps its item.
// The 50 ms sleep gives any stray worker time to write, so the empty-writes check would catch one.
TEST_F(CommandLineRequest, PasteNextPastesOnlyWhileUniversalPasteIsOn) {
  app::handle_new_copy(*desk.app, "queued");
  const auto off = app::run_request(*desk.app, "paste-next");
  EXPECT_EQ(off.answer, shell::instance::Answer::Refused);
  EXPECT_NE(off.reason.find("Universal Paste is off"), std::string::npos) << off.reason;
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_TRUE(pasteboard.writes().empty());
  EXPECT_EQ(app::queue_items(*desk.app), Strings{"queued"});

  set("universal_paste", "true");
  // Done is answered when the paste is handed off, not when it is finished, so the outcome is
  // polled below.
  EXPECT_EQ(app::run_request(*desk.app, "paste-next").answer, shell::instance::Answer::Done);
  // The worker's whole paste: the write, the chord, the settle.
  auto done = [&] { return desk.keyboard.posted().size() == 2 && !app::capture_state(*desk.app).QUEUE_PASTE_ACTIVE.load(); };
  // Polls for up to about 2 s in 2 ms steps.
  for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(milliseconds(2));
  ASSERT_TRUE(done());
  ASSERT_EQ(pasteboard.writes().size(), 1u);
  EXPECT_EQ(pasteboard.writes()[0].text, "queued");
}

// No road for synthetic keys: the caller learns why and what to install, the pages are told,
// and the queue keeps its text.
TEST_F(CommandLineRequest, PasteNextWithoutARoadForKeysSaysWhy) {
  set("universal_paste", "true");
  app::handle_new_copy(*desk.app, "kept");
  // An untrusted accessibility state is how the fixture takes away the way to send synthetic keys.
  desk.accessibility.set_trusted(false);
  const auto reply = app::run_request(*desk.app, "paste-next");
  EXPECT_EQ(reply.answer, shell::instance::Answer::Refused);
  // The refusal reason is a fixed prefix followed by PASTE_ROAD_ADVICE, so the caller also learns
  // what to install.
  EXPECT_EQ(reply.reason, std::string("nothing was pasted: ") + app::PASTE_ROAD_ADVICE);
  // The pages are notified without waiting, so the event is polled for rather than checked
  // straight away.
  auto told = [&] {
    const auto sent = desk.events();
    return std::find(sent.begin(), sent.end(), "paste-queue-needs-accessibility") != sent.end();
  };
  bool seen = false;
  for (int i = 0; i < 500 && !(seen = told()); ++i) std::this_thread::sleep_for(milliseconds(2));
  EXPECT_TRUE(seen);
  EXPECT_EQ(app::queue_items(*desk.app), Strings{"kept"});
  EXPECT_TRUE(pasteboard.writes().empty());
}

}  // namespace
