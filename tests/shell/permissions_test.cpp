/*
 * Checks the Permissions object built from the application context: which bridge operations each
 * window label may call, and which URLs each may open. It also covers glob_match and
 * opener_takes_link, which decides whether a link click goes to the opener. Expectations are
 * tables of window initials. Each test checks every row against all five labels, so a row with an
 * empty string expects every window to be refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/app_context.hpp"
#include "shell/bridge.hpp"

namespace {

// Built once from a freshly built context and kept for all tests.
const shell::Permissions& permissions() {
  static const shell::Permissions p(config::build_app_context().value());
  return p;
}

// The five labels begin with distinct letters, which is what lets a grant row be written as a
// string of initials.
const char* const kWindows[] = {"main", "settings", "control", "popup", "notch"};

struct Grant {
  const char* operation;
  const char* windows;  // initials of the windows granted: m s c p n
};

// The per-window grant table, plus operations no window gets.
const Grant kGrants[] = {
    {"opener|open_url", "mscp"},
    {"opener|reveal_item_in_dir", "mscp"},
    {"process|exit", "msc"},
    {"process|restart", "msc"},
    {"updater|check", "msc"},
    {"updater|download", "msc"},
    {"updater|install", "msc"},
    {"updater|download_and_install", "msc"},
    {"webview|create_webview_window", "msc"},
    {"window|show", "mscp"},
    {"window|hide", "mscp"},
    {"window|set_focus", "mscp"},
    {"window|start_dragging", "mscp"},
    {"window|close", "msc"},
    {"window|minimize", "msc"},
    {"window|maximize", "msc"},
    {"window|set_always_on_top", "c"},
    {"window|set_position", "c"},
    {"window|set_size", "c"},
    {"window|set_ignore_cursor_events", "p"},
    {"window|unmaximize", "m"},
    // base set: every window
    {"app|version", "mscpn"},
    {"event|emit", "mscpn"},
    {"event|emit_to", "mscpn"},
    {"event|listen", "mscpn"},
    {"window|is_focused", "mscpn"},
    {"window|is_maximized", "mscpn"},
    {"window|is_visible", "mscpn"},
    {"window|scale_factor", "mscpn"},
    {"window|internal_toggle_maximize", "mscpn"},
    {"path|join", "mscpn"},
    {"image|from_bytes", "mscpn"},
    {"resources|close", "mscpn"},
    {"webview|internal_toggle_devtools", "mscpn"},
    {"menu|new", "mscpn"},
    {"tray|set_tooltip", "mscpn"},
    // nobody
    {"window|unminimize", ""},
    {"window|set_title", ""},
    {"window|set_resizable", ""},
    {"window|destroy", ""},
    {"window|center", ""},
    {"opener|open_path", ""},
    {"global-shortcut|register", ""},
    {"global-shortcut|unregister_all", ""},
    {"shell|execute", ""},
    {"window|*", ""},
    {"", ""},
};

// A window is expected to be allowed exactly when its initial is in the row, so "mscp" refuses
// only the notch window. "window|*" and the empty operation are expected to be refused everywhere,
// so a star in an operation name grants nothing.
TEST(Permissions, GrantTable) {
  for (const auto& g : kGrants) {
    for (const char* w : kWindows) {
      const bool expected = std::string(g.windows).find(w[0]) != std::string::npos;
      EXPECT_EQ(permissions().allows(w, g.operation), expected) << w << " " << g.operation;
    }
  }
}

// Labels outside the five get nothing, not even the operations every known window has.
TEST(Permissions, UnknownWindowHasNoGrants) {
  EXPECT_FALSE(permissions().allows("other", "app|version"));
  EXPECT_FALSE(permissions().allows("", "event|emit"));
  EXPECT_FALSE(permissions().may_open_url("other", "https://example.org"));
}

struct UrlCase {
  const char* url;
  const char* windows;  // initials of the windows that may open it
};

// Only the settings window may open the one system-preferences address listed. A leading space or
// a bare "https:" must fail, so the whole string has to fit a scope.
const UrlCase kUrls[] = {
    {"https://example.org/page", "mscp"},
    {"http://example.org", "mscp"},
    {"mailto:someone@example.org", "mscp"},
    {"tel:+4912345", "mscp"},
    {"x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?"
     "Privacy_Accessibility",
     "s"},
    {"x-apple.systempreferences:com.apple.other", ""},
    {"file:///etc/passwd", ""},
    {"javascript:alert(1)", ""},
    {"quorvel://localhost/", ""},
    {"ftp://example.org", ""},
    {"https:", ""},  // the scope needs the "//"
    {" https://example.org", ""},
    {"", ""},
};

TEST(Permissions, UrlScope) {
  for (const auto& u : kUrls) {
    for (const char* w : kWindows) {
      const bool expected = std::string(u.windows).find(w[0]) != std::string::npos;
      EXPECT_EQ(permissions().may_open_url(w, u.url), expected) << w << " " << u.url;
    }
  }
}

// "*" matches any run of characters, including none, and the whole text must be used up. "a*c"
// against "abcbc" needs the star to take "bcb" rather than stop at the first c.
TEST(GlobMatch, Patterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"https://*", "https://", true},  {"https://*", "https://a/b?c", true},
      {"https://*", "http://a", false}, {"*", "", true},
      {"a*b*c", "aXbYc", true},         {"a*b*c", "aXbY", false},
      {"a*c", "abcbc", true},           {"abc", "abcd", false},
      {"", "", true},                   {"", "a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

}  // namespace

namespace {

// By these cases, the opener takes a link only when all of these hold: the button is 1, and a
// new-window request, Control or Shift is present. Neither Super nor Alt is held. The scheme is
// http or https in any letter case, mailto or tel.
TEST(OpenerLinkRule, Clicks) {
  using shell::LinkClick;
  struct Case {
    LinkClick click;
    bool taken;
  } cases[] = {
      {{.url = "https://example.org", .button = 1, .new_window = true}, true},
      {{.url = "HTTPS://example.org", .button = 1, .new_window = true}, true},
      {{.url = "http://example.org", .button = 1, .control = true}, true},
      {{.url = "mailto:a@b.c", .button = 1, .shift = true}, true},
      {{.url = "tel:123", .button = 1, .new_window = true}, true},
      // a plain click on a same-window link stays with the page
      {{.url = "https://example.org", .button = 1}, false},
      // Command (Super) or Option (Alt) held: left to the page
      {{.url = "https://example.org", .button = 1, .new_window = true, .super = true}, false},
      {{.url = "https://example.org", .button = 1, .new_window = true, .alt = true}, false},
      // not the primary button, or not a pointer click
      {{.url = "https://example.org", .button = 2, .new_window = true}, false},
      {{.url = "https://example.org", .button = 0, .new_window = true}, false},
      // other schemes
      {{.url = "file:///etc/passwd", .button = 1, .new_window = true}, false},
      {{.url = "javascript:alert(1)", .button = 1, .control = true}, false},
      {{.url = "quorvel://localhost/x", .button = 1, .new_window = true}, false},
      {{.url = "no-scheme", .button = 1, .new_window = true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::opener_takes_link(c.click), c.taken) << c.click.url;
}

}  // namespace
