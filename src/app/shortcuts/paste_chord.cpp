/*
 * Picks the paste chord from the names the desktop reports for the focused application. Each name
 * is matched, ignoring letter case, against two fixed lists of terminal names; the
 * primary-selection list is tried first and anything unmatched keeps the default chord.
 */
#include "app/shortcuts/paste_chord.hpp"

#include <algorithm>
#include <string_view>

#include "platform/input.hpp"

namespace app {

namespace {

// X11 WM_CLASS instances and classes and Wayland app ids, compared without letter case.
constexpr std::string_view kPrimaryTerminals[] = {"xterm", "uxterm", "urxvt", "rxvt", "urxvt-unicode"};
constexpr std::string_view kTerminals[] = {
    "gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "org.gnome.console",
    "kgx",            "konsole",          "org.kde.konsole", "yakuake",
    "org.kde.yakuake", "xfce4-terminal",  "mate-terminal",  "lxterminal",
    "qterminal",      "terminator",       "tilix",          "com.gexperts.tilix",
    "guake",          "tilda",            "sakura",         "terminology",
    "alacritty",      "kitty",            "foot",           "footclient",
    "wezterm",        "org.wezfurlong.wezterm", "st",        "st-256color",
    "stterm",         "deepin-terminal",  "com.mitchellh.ghostty", "contour",
    "io.elementary.terminal", "ptyxis", "org.gnome.ptyxis", "blackbox",
    "com.raggesilver.blackbox", "cool-retro-term", "eterm",  "lxqt-terminal",
};

// Lowers ASCII letters only and needs equal lengths, so "XTerm" equals "xterm" but a prefix or a
// longer name never matches.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

template <std::size_t N>
bool any_named(std::span<const std::string> names, const std::string_view (&table)[N]) {
  // True as soon as any given name equals any table entry; an empty names span gives false.
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return std::any_of(std::begin(table), std::end(table), [&](std::string_view t) { return equal_ignoring_case(name, t); });
  });
}

}  // namespace

PasteChord paste_chord_for(std::span<const std::string> names) {
  // Checked before the general list, so names that match both lists get Shift+Insert with primary
  // set.
  if (any_named(names, kPrimaryTerminals)) return {platform::Key::Insert, platform::mods::Shift, true};
  if (any_named(names, kTerminals)) return {platform::Key::V, platform::mods::Control | platform::mods::Shift, false};
  // No match, including no names at all, keeps the struct defaults: V with Control and primary
  // false.
  return {};
}

}  // namespace app
