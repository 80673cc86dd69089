#pragma once
// The page bridge shared by the desktop shell and the test host: parses a page's message,
// runs "plugin:" shell operations that the calling window's permission sets grant, sends the
// program's commands to the command hook and page emits to the event bus.
// Message formats: docs/bridge.md.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/app_config.hpp"
#include "shell/shell.hpp"

namespace shell {

// Per-window grants resolved from the configuration's permission sets.
class Permissions {
 public:
  explicit Permissions(const AppConfig& config);

  // `operation` as "group|name"; a grant "group|*" covers the whole group.
  bool allows(std::string_view window, std::string_view operation) const;
  // Opening a URL: the window must be granted "opener|open_url" and the URL match the scope.
  bool may_open_url(std::string_view window, std::string_view url) const;

 private:
  struct Grants {
    std::set<std::string, std::less<>> operations;
    std::vector<std::string> url_scope;
  };
  const Grants* grants(std::string_view window) const;
  std::map<std::string, Grants, std::less<>> windows_;
};

// Glob match where '*' stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text);

// A link click that the page left to the web view.
struct LinkClick {
  std::string_view url;
  unsigned button = 0;      // 1: primary
  bool new_window = false;  // target "_blank"
  bool control = false, shift = false, alt = false, super = false;
};

// The opener's link rule: a primary-button click without Alt or Super, on a link with target
// "_blank" or made with Control or Shift held, to an http, https, mailto or tel address.
bool opener_takes_link(const LinkClick& click);

class Bridge {
 public:
  // Delivers one native-to-page message to the calling page; callable once per reply, from
  // any thread, and in order with the window's events.
  using Send = std::function<void(Json message)>;

  Bridge(App& app, CommandHook command);

  // Handles one message text from the page of `window` (the label the transport knows from
  // the view or connection, never from the message).
  void handle(const std::string& window, std::string_view text, const Send& send);

  const Permissions& permissions() const { return permissions_; }

  // Called with the window's label when its page says it has drawn its first content (a
  // "drawn" message); without a hook the message is ignored.
  void on_page_drawn(std::function<void(const std::string& window)> hook) { drawn_ = std::move(hook); }
  // Called with the window's label and the colour text when its page reports the colour of
  // its background (a "background" message); without a hook the message is ignored.
  void on_page_background(std::function<void(const std::string& window, const std::string& colour)> hook) {
    background_ = std::move(hook);
  }

 private:
  Result<Json> run_operation(const std::string& window, std::string_view operation,
                             const Json& args);
  Result<Json> window_operation(const std::string& window, std::string_view name,
                                const Json& args);

  App& app_;
  CommandHook command_;
  Permissions permissions_;
  std::function<void(const std::string& window)> drawn_;
  std::function<void(const std::string& window, const std::string& colour)> background_;
};

}  // namespace shell
