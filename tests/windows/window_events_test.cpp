/*
 * Delivers close and focus events through app::handle_window_event on a simulated desktop with
 * five labelled windows and checks what happens to each, then exercises the macOS panel helpers
 * and the window commands looked up in a CommandRegistry. Outcomes are read from the window op
 * logs, the app's event log, the event's prevent_close field and the scheduler's pending timer
 * count.
 */
#include <gtest/gtest.h>

#include "app/command_registry.hpp"
#include "app/windows/window_commands.hpp"
#include "app/windows/window_events.hpp"
#include "support/sim_desktop.hpp"

namespace {

using Strings = std::vector<std::string>;

class WindowEvents : public ::testing::Test {
 protected:
  testsupport::SimDesktop desk{{"main", "popup", "control", "settings", "notch"}};

  // The window is shown and its op log cleared first, so only the handler's operations remain; the
  // event is returned because the handler reports keeping the window through prevent_close.
  shell::WindowEvent close(const std::string& label) {
    auto w = desk.window(label);
    (void)w->show();
    w->clear_ops();
    shell::WindowEvent ev{shell::WindowEventKind::CloseRequested};
    app::handle_window_event(*desk.app, *w, ev);
    return ev;
  }
};

TEST_F(WindowEvents, CloseRequests) {
  struct Case {
    const char* label;
    bool kept;
    Strings ops;
    Strings events;
  };
  // main and settings are hidden and kept, popup is hidden as by a toggle, and notch is let close
  // untouched.
  const Case cases[] = {
      {"main", true, {"hide"}, {}},
      {"settings", true, {"hide"}, {}},
      {"popup", true, {"hide", "set_ignore_cursor_events"}, {"popup-close"}},
      {"notch", false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The app's event log is shared by all windows, so each case clears it first.
    desk.app->clear_events();
    auto ev = close(c.label);
    EXPECT_EQ(ev.prevent_close, c.kept);
    EXPECT_EQ(desk.window(c.label)->op_names(), c.ops);
    EXPECT_EQ(desk.events(), c.events);
  }
  EXPECT_FALSE(desk.app->exit_status());
}

TEST_F(WindowEvents, FailedHideStillKeepsTheWindow) {
  desk.window("settings")->failures().set("hide", "refused");
  EXPECT_TRUE(close("settings").prevent_close);
}

TEST_F(WindowEvents, ClosingControlQuitsWithStatusZero) {
  auto control = desk.window("control");
  shell::WindowEvent ev{shell::WindowEventKind::CloseRequested};
  // The simulated app stops by throwing ExitRequested; prevent_close and exit status 0 are already
  // set when it propagates.
  EXPECT_THROW(app::handle_window_event(*desk.app, *control, ev), shell::sim::ExitRequested);
  EXPECT_TRUE(ev.prevent_close);
  EXPECT_EQ(desk.app->exit_status(), 0);
}

TEST_F(WindowEvents, OnlyThePopupsFocusLossStartsACheck) {
  for (const char* label : {"main", "settings", "control"}) {
    shell::WindowEvent ev{shell::WindowEventKind::Unfocused};
    app::handle_window_event(*desk.app, *desk.window(label), ev);
  }
  shell::WindowEvent gained{shell::WindowEventKind::Focused};
  app::handle_window_event(*desk.app, *desk.window("popup"), gained);
  // Focus loss on other windows and focus gain on the popup schedule no check.
  EXPECT_EQ(desk.app->scheduler().pending_timers(), 0u);

  shell::WindowEvent lost{shell::WindowEventKind::Unfocused};
  app::handle_window_event(*desk.app, *desk.window("popup"), lost);
  EXPECT_EQ(desk.app->scheduler().pending_timers(), 1u);
}

TEST_F(WindowEvents, PanelSetUp) {
  auto popup = desk.window("popup");
  // Passing false keeps the title buttons and adds a shadow; control below passes true and loses
  // them, without the keep-above hint the popup gets from configure_macos_popup_spaces.
  app::configure_macos_panel(*popup, false);
  auto panel = popup->state().panel;
  EXPECT_TRUE(panel.shadow);
  EXPECT_FALSE(panel.hide_title_buttons);

  app::configure_macos_popup_spaces(*popup);
  panel = popup->state().panel;
  EXPECT_TRUE(panel.keep_above);
  EXPECT_TRUE(panel.all_workspaces);
  EXPECT_TRUE(panel.skip_taskbar);
  EXPECT_TRUE(panel.skip_pager);

  auto control = desk.window("control");
  app::configure_macos_panel(*control, true);
  EXPECT_TRUE(control->state().panel.hide_title_buttons);
  EXPECT_FALSE(control->state().panel.keep_above);

  // The shell applies the hints as one set: the configured ones are kept.
  shell::WindowConfig config;
  config.label = "configured";
  config.always_on_top = true;
  config.skip_taskbar = true;
  auto made = desk.app->create_window(config);
  ASSERT_TRUE(made.ok());
  // This window was created with keep-above and skip-taskbar; after the panel setup both remain,
  // skip_pager is on and all_workspaces stays off.
  app::configure_macos_panel(**made, true);
  auto kept = desk.window("configured")->state().panel;
  EXPECT_TRUE(kept.keep_above);
  EXPECT_TRUE(kept.skip_taskbar);
  EXPECT_TRUE(kept.skip_pager);
  EXPECT_FALSE(kept.all_workspaces);
}

TEST_F(WindowEvents, CommandsAnswerAsThePagesExpect) {
  app::CommandRegistry registry;
  app::register_window_commands(registry);
  // Looks the command up and runs its body with a context naming the calling window, returning the
  // body's result.
  auto call = [&](const char* name, const std::string& window, const shell::Json& args) {
    const auto* spec = registry.find(name);
    EXPECT_NE(spec, nullptr) << name;
    app::CommandContext ctx{*desk.app, window, args, name};
    return spec->body(ctx);
  };
  // Windows draw their own title bars here: no metrics, from any window.
  for (const char* w : {"popup", "control"}) {
    auto r = call("get_titlebar_metrics", w, shell::Json::object());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->is_null());
  }
  // A string height is refused; rfind at position 0 checks only the error's prefix, leaving the
  // text after invalid type: unpinned.
  auto bad = call("fit_control_height", "control", shell::Json{{"height", "500"}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("invalid args `height` for command `fit_control_height`: invalid type:", 0), 0u)
      << bad.error();
  ASSERT_TRUE(call("fit_control_height", "control", shell::Json{{"height", 480}}).ok());  // an integer is a number

  auto popup = desk.window("popup");
  popup->failures().set("set_size", "no size for you");
  // The set_size failure text comes back unchanged as the command's error.
  auto failed = call("prepare_popup_at_cursor", "popup", shell::Json::object());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no size for you");

  // On a desktop without a popup, open_clipboard_popup still succeeds with null.
  testsupport::SimDesktop bare({"main"});
  const auto* open = registry.find("open_clipboard_popup");
  app::CommandContext ctx{*bare.app, "main", shell::Json::object(), "open_clipboard_popup"};
  auto r = open->body(ctx);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is_null());
}

}  // namespace
