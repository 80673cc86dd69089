#pragma once
// Remote control of the program's pages through WebKitWebDriver, for builds made for tests
// only: automation is allowed on the web context, the driver's session is given the `main`
// view, every view is controlled, the pages' console goes to standard output, each page
// can read its window's label (`window.__quorvelWindow`), and the end of the session (the
// driver closes every view) ends the program. A test may also route the pages' own network
// loads through a local proxy and accept one certificate for the product site's host.
#include <string>
#include <utility>

#include "shell/gtk/web_host.hpp"

namespace shell::gtk {

// The pages' loads go through `proxy` (an http:// address); `certificate_file` (PEM) is
// accepted for `host` whatever its issuer. Empty fields leave that part alone.
struct SiteRoute {
  std::string proxy;
  std::string host;
  std::string certificate_file;
};

class Automation final : public WebHostExtension {
 public:
  void route_site(SiteRoute route) { route_ = std::move(route); }
  void context_created(WebKitWebContext* context) override;
  bool controls_views() const override { return true; }
  void view_created(WebKitWebView* view, WebKitUserContentManager* content,
                    const std::string& label) override;

 private:
  static void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_view(WebKitAutomationSession*, gpointer self);
  static void on_close(WebKitWebView*, gpointer self);

  SiteRoute route_;
  WebKitWebView* main_ = nullptr;
  bool quitting_ = false;
};

}  // namespace shell::gtk
