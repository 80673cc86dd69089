#pragma once
// The one web context of the program: a persistent website-data manager (local storage kept
// across restarts and shared by every window), the app scheme serving the embedded front
// end, and web views that all share the first view's web process.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/resources.hpp"

namespace shell::gtk {

inline constexpr const char* kScheme = "quorvel";
inline constexpr const char* kAppOrigin = "quorvel://localhost";
// The folder beside the program that holds the web process's module.
inline constexpr const char* kWebProcessFolder = "web-process";

// True for URIs of the embedded front end ("quorvel://localhost/...").
bool is_app_uri(std::string_view uri);

/// Before the engine starts: no GPU buffer path and, where `name_render_device` (X11), no GL
/// probe of the display in the program's process. Values the user set are kept.
void prefer_software_rendering(bool name_render_device);

// What a build made for tests adds to the web host (remote control, console capture). The
// program itself passes none. Every call is on the main thread.
class WebHostExtension {
 public:
  virtual ~WebHostExtension() = default;
  // The one context, before any view exists.
  virtual void context_created(WebKitWebContext* context) = 0;
  // Whether the first view (and so every view related to it) is under remote control.
  virtual bool controls_views() const = 0;
  // Each new view of window `label`, before its page loads.
  virtual void view_created(WebKitWebView* view, WebKitUserContentManager* content,
                            const std::string& label) = 0;
};

class WebHost {
 public:
  // `data_dir`: the application-data folder (none: storage is kept in memory only).
  // `program`: the running program, whose folder holds the web process's module.
  WebHost(const AppConfig& config, const std::optional<std::filesystem::path>& data_dir,
          std::span<const EmbeddedAsset> assets = embedded_assets(),
          WebHostExtension* extension = nullptr, const std::filesystem::path& program = {});
  ~WebHost();
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // Main thread, before any page loads: paths the program answers itself. `fetch` runs a
  // route off the main thread and hands its response back on the main thread.
  void set_resources(std::vector<ResourceRoute> routes, ResourceFetch fetch);

  // A new view with its own content manager; every view after the first is related to it.
  WebKitWebView* create_view(WebKitUserContentManager* content, const std::string& label);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request);
  void finish(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body) const;

  Assets assets_;
  std::string csp_;
  WebHostExtension* extension_ = nullptr;
  std::vector<ResourceRoute> routes_;
  ResourceFetch fetch_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* first_ = nullptr;
};

}  // namespace shell::gtk
