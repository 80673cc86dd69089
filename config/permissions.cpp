/*
 * Defines the six permission sets granted to the app's windows. A shared base list of queries,
 * events, images, menus, tray and path helpers is built once, and with_base copies it and appends
 * what each window group needs. A window can be named in more than one set: main, settings and
 * control all share the default set, and each window also has a set of its own. Each PermissionSet
 * is listed as name, windows, permissions, then a last list that only the settings set fills.
 */
#include "config/permissions.hpp"

#include <initializer_list>
#include <string>

namespace config {
namespace {

using List = std::vector<std::string>;

// Granted to every window, the notch included.
const List& base_set() {
  // A function-local static is initialized once on first call, so repeated calls reuse one list.
  // Entries are written group|operation, and a * operation grants the whole group.
  static const List base = {
      // application information
      "app|name", "app|version", "app|identifier", "app|bundle_type", "app|shell_version",
      "app|supports_multiple_windows", "app|register_listener", "app|remove_listener",
      // events
      "event|emit", "event|emit_to", "event|listen", "event|unlisten",
      // images
      "image|new", "image|from_bytes", "image|from_path", "image|rgba", "image|size",
      // menus and tray: every operation of the group
      "menu|*", "tray|*",
      // paths
      "path|join", "path|normalize", "path|resolve", "path|resolve_directory", "path|basename",
      "path|dirname", "path|extname", "path|is_absolute",
      // resources
      "resources|close",
      // web views
      "webview|get_all_webviews", "webview|webview_position", "webview|webview_size",
      "webview|internal_toggle_devtools",
      // window queries
      "window|get_all_windows", "window|available_monitors", "window|current_monitor",
      "window|primary_monitor", "window|monitor_from_point", "window|cursor_position",
      "window|inner_position", "window|outer_position", "window|inner_size", "window|outer_size",
      "window|scale_factor", "window|title", "window|theme", "window|activity_name",
      "window|scene_identifier", "window|is_always_on_top", "window|is_closable",
      "window|is_decorated", "window|is_enabled", "window|is_focused", "window|is_fullscreen",
      "window|is_maximizable", "window|is_maximized", "window|is_minimizable",
      "window|is_minimized", "window|is_resizable", "window|is_visible",
      "window|internal_toggle_maximize",
  };
  return base;
}

List with_base(std::initializer_list<const char*> extra) {
  // Copies the base so that each set owns its own vector; extras are appended as given and no
  // duplicates are removed.
  List out = base_set();
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

}  // namespace

std::vector<shell::PermissionSet> permission_sets() {
  std::vector<shell::PermissionSet> sets;
  // main, settings and control get window management here; this is the only set that grants the
  // updater operations and creating new web view windows.
  sets.push_back({"default",
                  {"main", "settings", "control"},
                  with_base({"opener|open_url", "opener|reveal_item_in_dir", "process|exit",
                             "process|restart", "updater|check", "updater|download",
                             "updater|install", "updater|download_and_install",
                             "webview|create_webview_window", "window|show", "window|hide",
                             "window|set_focus", "window|close", "window|minimize",
                             "window|maximize", "window|start_dragging"}),
                  {}});
  // control alone may move, resize and pin itself on top; it also holds everything in the default
  // set.
  sets.push_back({"control",
                  {"control"},
                  with_base({"opener|open_url", "opener|reveal_item_in_dir", "process|exit",
                             "process|restart", "window|show", "window|hide", "window|set_focus",
                             "window|set_always_on_top", "window|set_position",
                             "window|set_size"}),
                  {}});
  // The popup is the only window allowed to ignore cursor events, and it gets neither process
  // rights nor window close.
  sets.push_back({"popup",
                  {"popup"},
                  with_base({"opener|open_url", "opener|reveal_item_in_dir", "window|show",
                             "window|hide", "window|set_focus", "window|start_dragging",
                             "window|set_ignore_cursor_events"}),
                  {}});
  sets.push_back({"settings",
                  {"settings"},
                  with_base({"opener|open_url", "opener|reveal_item_in_dir", "window|close",
                             "window|hide", "window|show", "window|set_focus", "window|minimize",
                             "window|start_dragging"}),
                  {"x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?"
                   "Privacy_Accessibility"}});
  // The notch receives the base list and nothing more.
  sets.push_back({"notch", {"notch"}, base_set(), {}});
  // There is no base here because main already has it through the default set, so this set only
  // adds un-maximize.
  sets.push_back({"main", {"main"}, {"window|unmaximize"}, {}});
  return sets;
}

}  // namespace config
