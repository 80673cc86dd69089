#pragma once
// The built-in application configuration: identity, windows, permission sets, updater.
// Filled by config/ (build_app_context); read by the shell implementations and the core.
#include <map>
#include <string>
#include <vector>

namespace shell {

struct WindowConfig {
  std::string label;
  std::string url = "/";  // route of the embedded front end
  std::string title;
  double width = 800;
  double height = 600;
  double min_width = 0;
  double min_height = 0;
  bool visible = true;
  bool decorations = false;
  bool transparent = false;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focus = true;       // focused when created
  bool focusable = true;
  bool center = false;
  bool shadow = true;
};

struct PermissionSet {
  std::string identifier;
  std::vector<std::string> windows;      // labels this set applies to
  std::vector<std::string> permissions;  // granted shell operations ("window|show", "menu|*")
  std::vector<std::string> url_scope;    // extra URL patterns the opener may open for these windows
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string public_key;  // base64 of a minisign public-key file (comment line and key line)
  std::string ca_file;     // an extra CA bundle to trust (builds made for tests); empty: none
};

struct AppConfig {
  std::string product_name = "Quorvel";
  std::string identifier;
  std::string version;
  std::string description;
  std::vector<WindowConfig> windows;
  std::vector<PermissionSet> permission_sets;
  std::vector<std::string> url_scope;  // URL patterns the opener may open
  UpdaterConfig updater;
  std::string site_url;  // product web site (https origin) of the pages' own update check
  std::vector<unsigned char> default_icon_png;  // 32 x 32
  // The icon as PNG files of several sizes (the default icon among them), for window managers.
  std::vector<std::vector<unsigned char>> icon_pngs;
  // X window class of every window ("Quorvel"); its instance part is the lower-case name.
  std::string wm_class;
};

}  // namespace shell
