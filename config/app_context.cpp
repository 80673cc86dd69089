/*
 * Builds the application's fixed shell configuration from compile-time build settings. It covers
 * the product identity, four start-up windows made from one common template, the permission sets,
 * the opener URL scope, the updater endpoint and key, the site address and the embedded icons.
 * build_app_context fills an AppConfig step by step and returns an error at the first check that
 * fails: an empty identifier, a bad updater host or key, or a site address that is not https. A
 * returned config has therefore passed all of these checks. notch_window_config reuses the same
 * window template for a window created later at run time.
 */
#include "config/app_context.hpp"

#include <cstddef>
#include <string>

#include "config/build_settings.hpp"
#include "config/embedded_icons.hpp"
#include "config/permissions.hpp"
#include "updates/minisign.hpp"

namespace config {

namespace {

struct Size {
  double width;
  double height;
};

// Template for every window in this file: callers override only the fields that differ, so
// anything left untouched keeps WindowConfig's own defaults.
shell::WindowConfig window(std::string label, std::string url, std::string title, Size size) {
  shell::WindowConfig w;
  w.label = std::move(label);
  w.url = std::move(url);
  w.title = std::move(title);
  w.width = size.width;
  w.height = size.height;
  // Shared by every window: the pages draw their own title bar and buttons.
  w.decorations = false;
  w.transparent = false;
  w.shadow = true;
  return w;
}

std::vector<shell::WindowConfig> windows() {
  auto main = window("main", "/", "Quorvel", {900, 620});
  main.visible = true;
  main.resizable = true;
  main.focus = true;

  // The popup and control windows start hidden and stay out of the taskbar; of the four start-up
  // windows only main is visible at launch.
  auto popup = window("popup", "/popup", "Quorvel Popup", {360, 480});
  popup.visible = false;
  popup.resizable = false;
  popup.focus = false;
  popup.always_on_top = true;
  popup.skip_taskbar = true;

  auto settings = window("settings", "/settings", "Quorvel Settings", {390, 640});
  settings.min_width = 360;
  settings.min_height = 520;
  settings.center = true;
  settings.visible = false;
  settings.resizable = false;
  settings.focus = true;

  auto control = window("control", "/control", "Quorvel Control", {280, 360});
  control.visible = false;
  control.resizable = false;
  control.focus = true;
  control.always_on_top = true;
  control.skip_taskbar = true;

  return {main, popup, settings, control};
}

}  // namespace

shell::WindowConfig notch_window_config(double height) {
  // Only the height comes from the caller, while the width is fixed. It is the one window here
  // with no shadow and a transparent background, and it can never take focus.
  auto notch = window("notch", "/notch", "Quorvel Notch", {596, height});
  notch.visible = false;
  notch.shadow = false;
  notch.transparent = true;
  notch.resizable = false;
  notch.focus = false;
  notch.focusable = false;
  notch.always_on_top = true;
  return notch;
}

// The host is checked first, so an empty host is reported even when the key is also bad; the key's
// error text comes from the minisign parser.
util::Result<void> check_updater_settings(std::string_view host, std::string_view public_key) {
  if (host.empty()) return util::err("the updater settings are incomplete: no update host");
  if (auto key = updates::minisign::parse_public_key(public_key); !key)
    return util::err("the updater settings are incomplete: " + key.error());
  return {};
}

std::string_view app_version() { return build::kVersion; }
std::string_view app_identifier() { return build::kIdentifier; }

util::Result<shell::AppConfig> build_app_context() {
  shell::AppConfig c;
  c.product_name = "Quorvel";
  c.version = build::kVersion;
  c.description = "A smart clipboard manager";
  c.identifier = build::kIdentifier;
  if (c.identifier.empty()) return util::err("the application identifier is not set");
  c.windows = windows();
  c.permission_sets = permission_sets();
  c.url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  c.updater.endpoints = {std::string("https://") + build::kUpdateHost + "/updater.json"};
  c.updater.public_key = build::kUpdatePublicKey;
  c.updater.ca_file = build::kUpdateCaFile;
  if (auto updater = check_updater_settings(build::kUpdateHost, c.updater.public_key); !updater)
    return util::err(updater.error());
  c.site_url = build::kSiteUrl;
  // rfind at position 0 can only match at the start, so this is a starts-with test.
  if (c.site_url.rfind("https://", 0) != 0) return util::err("the site address is not an https address");
  for (std::size_t i = 0; i < kIconPngCount; ++i)
    c.icon_pngs.emplace_back(kIconPngs[i].data, kIconPngs[i].data + kIconPngs[i].size);
  // The first embedded icon serves as the default.
  c.default_icon_png = c.icon_pngs.front();
  c.wm_class = build::kWmClass;
  return c;
}

}  // namespace config
