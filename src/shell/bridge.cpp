/*
 * Handles messages from a page's web view. Text is parsed with a depth limit and then dispatched
 * on "kind": emit forwards an event, drawn and background call optional hooks, and invoke runs a
 * call. Invokes whose cmd starts with "plugin:" run built-in shell operations after a check
 * against Permissions, which are built once from the app configuration. Other commands go to the
 * command hook with a responder that sends at most one reply. Replies are objects of kind "reply"
 * carrying the call's id, ok, and either value or error.
 */
#include "shell/bridge.hpp"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <exception>
#include <memory>

#include "util/bounded_json.hpp"

namespace shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

Json reply_ok(const Json& id, Json value) {
  return Json{{"kind", "reply"}, {"id", id}, {"ok", true}, {"value", std::move(value)}};
}

Json reply_error(const Json& id, const std::string& error) {
  return Json{{"kind", "reply"}, {"id", id}, {"ok", false}, {"error", error}};
}

Result<Json> done(Result<void> r) {
  if (!r) return util::err(r.error());
  return Json(nullptr);
}

template <class T>
Result<Json> value_of(Result<T> r) {
  if (!r) return util::err(r.error());
  return Json(r.value());
}

void diagnostic(const std::string& window, const char* what) {
  std::fprintf(stderr, "[quorvel] bridge: %s from window %s\n", what, window.c_str());
}

}  // namespace

// '*' matches any run of characters, including none; every other character must match exactly.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative match with backtracking to the last '*'.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a star, the star absorbs one more text character and matching resumes
      // after it. For "a*c" against "abbc": the star is at p=1, 'c' fails at t=1 and t=2, then
      // matches at t=3, and the result is true.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool opener_takes_link(const LinkClick& click) {
  // Only a primary-button click without Alt or Super qualifies, and only when it targets a new
  // window or uses Ctrl or Shift.
  if (click.button != 1 || click.alt || click.super) return false;
  if (!click.new_window && !click.control && !click.shift) return false;
  auto colon = click.url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(click.url.substr(0, colon));
  // The scheme is compared lower-cased, so "HTTPS:" counts; a URL without a colon is refused
  // above.
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

// A window named in several sets gets the union of their operations and URL patterns.
Permissions::Permissions(const AppConfig& config) {
  for (const auto& set : config.permission_sets) {
    for (const auto& label : set.windows) {
      auto& g = windows_[label];
      g.operations.insert(set.permissions.begin(), set.permissions.end());
      g.url_scope.insert(g.url_scope.end(), set.url_scope.begin(), set.url_scope.end());
    }
  }
  // The global url_scope is added only to windows that appear in some set; a window in no set has
  // no entry, so allows() refuses everything for it.
  for (auto& [label, g] : windows_)
    g.url_scope.insert(g.url_scope.end(), config.url_scope.begin(), config.url_scope.end());
}

const Permissions::Grants* Permissions::grants(std::string_view window) const {
  auto it = windows_.find(window);
  return it == windows_.end() ? nullptr : &it->second;
}

bool Permissions::allows(std::string_view window, std::string_view operation) const {
  const Grants* g = grants(window);
  if (!g) return false;
  // An exact grant wins. Otherwise a group wildcard applies, so "window|*" allows "window|show".
  // An operation without '|' can only match exactly.
  if (g->operations.count(operation)) return true;
  auto bar = operation.find('|');
  if (bar == std::string_view::npos) return false;
  return g->operations.count(std::string(operation.substr(0, bar)) + "|*") > 0;
}

bool Permissions::may_open_url(std::string_view window, std::string_view url) const {
  if (!allows(window, "opener|open_url")) return false;
  // allows() succeeded above, so the window has an entry and g is not null.
  const Grants* g = grants(window);
  for (const auto& pattern : g->url_scope)
    if (glob_match(pattern, url)) return true;
  return false;
}

// The permissions are computed once here from app.config().
Bridge::Bridge(App& app, CommandHook command)
    : app_(app), command_(std::move(command)), permissions_(app.config()) {}

void Bridge::handle(const std::string& window, std::string_view text, const Send& send) {
  auto parsed = util::parse_bounded_json(text);
  // Even for a message nested too deep, parsed.value holds a shallow form, which is enough to find
  // an invoke's id.
  if (parsed.fault == util::JsonFault::TooDeep) {
    // Refused whole; a call still gets its answer, so the page's promise settles.
    const Json& shallow = parsed.value;
    if (shallow.is_object() && shallow.value("kind", Json()) == "invoke" &&
        shallow.contains("id") && shallow["id"].is_number_integer())
      return send(reply_error(shallow["id"], std::string("invalid message: ") +
                                                 util::json_fault_text(parsed.fault)));
    return diagnostic(window, "ignored a message nested too deep");
  }
  Json& msg = parsed.value;
  // Without a usable kind, no reply can be addressed, so the message is only logged.
  if (!parsed.ok() || !msg.is_object() || !msg.contains("kind") || !msg["kind"].is_string())
    return diagnostic(window, "ignored a malformed message");
  const std::string kind = msg["kind"];

  if (kind == "emit") {
    if (!msg.contains("event") || !msg["event"].is_string())
      return diagnostic(window, "ignored an emit without an event name");
    const std::string event = msg["event"];
    const Json payload = msg.value("payload", Json(nullptr));
    // A string target goes to emit_to under "event|emit_to"; a missing or non-string target
    // broadcasts under "event|emit". Results of both are ignored.
    if (msg.contains("target") && msg["target"].is_string()) {
      if (!permissions_.allows(window, "event|emit_to"))
        return diagnostic(window, "refused an emit_to");
      (void)app_.emit_to(msg["target"].get<std::string>(), event, payload);
    } else {
      if (!permissions_.allows(window, "event|emit")) return diagnostic(window, "refused an emit");
      (void)app_.emit(event, payload);
    }
    return;
  }
  // drawn and background messages are dropped silently when their hook is unset.
  if (kind == "drawn") {
    if (drawn_) drawn_(window);
    return;
  }
  if (kind == "background") {
    if (!msg.contains("color") || !msg["color"].is_string())
      return diagnostic(window, "ignored a background without a colour");
    if (background_) background_(window, msg["color"].get<std::string>());
    return;
  }
  if (kind != "invoke") return diagnostic(window, "ignored a message of unknown kind");
  // Without an integer id there is nothing to answer, so the message is only logged; from here on,
  // every refusal is sent as a reply.
  if (!msg.contains("id") || !msg["id"].is_number_integer())
    return diagnostic(window, "ignored an invoke without an integer id");
  const Json id = msg["id"];
  if (!msg.contains("cmd") || !msg["cmd"].is_string())
    return send(reply_error(id, "invalid message: `cmd` must be a text"));
  const std::string cmd = msg["cmd"];
  // A missing or null args becomes an empty object; any other non-object is refused.
  Json args = msg.value("args", Json::object());
  if (args.is_null()) args = Json::object();
  if (!args.is_object()) return send(reply_error(id, "invalid message: `args` must be an object"));

  if (cmd.starts_with(kPluginPrefix)) {
    // For example, "plugin:window|show" gives the operation "window|show", which is checked
    // against the calling window's grants.
    const std::string operation = cmd.substr(kPluginPrefix.size());
    if (!permissions_.allows(window, operation))
      return send(reply_error(id, operation + " not allowed for window " + window));
    Result<Json> r = util::err("");
    try {
      r = run_operation(window, operation, args);
    } catch (const std::exception& e) {
      // A missing argument or one of the wrong type makes args.at or get throw, and it is reported
      // as an error reply.
      r = util::err(std::string("invalid args for ") + operation + ": " + e.what());
    }
    return send(r ? reply_ok(id, std::move(r.value())) : reply_error(id, r.error()));
  }

  if (!command_) return send(reply_error(id, "Command " + cmd + " not found"));
  // The flag is shared by every copy of respond, and its atomic exchange lets only the first call
  // send, even when copies run concurrently.
  auto answered = std::make_shared<std::atomic_bool>(false);
  Invocation call{window, cmd, std::move(args), [send, id, answered](Result<Json> r) {
                    if (answered->exchange(true)) return;
                    send(r ? reply_ok(id, std::move(r.value())) : reply_error(id, r.error()));
                  }};
  // respond is copied before call is moved into the hook, so the catch below can still answer. If
  // the hook already answered, the exception's message is dropped.
  auto respond = call.respond;
  try {
    command_(app_, std::move(call));
  } catch (const std::exception& e) {
    respond(util::err(e.what()));
  }
}

Result<Json> Bridge::run_operation(const std::string& window, std::string_view operation,
                                   const Json& args) {
  auto bar = operation.find('|');
  const std::string_view group = operation.substr(0, bar);
  // "window|set_size" gives the group "window" and the name "set_size"; with no '|', the name is
  // empty.
  const std::string_view name = bar == std::string_view::npos ? "" : operation.substr(bar + 1);

  if (group == "window") return window_operation(window, name, args);
  if (operation == "opener|open_url") {
    const std::string url = args.at("url").get<std::string>();
    if (!permissions_.may_open_url(window, url))
      return util::err("url not allowed by the opener scope: " + url);
    return done(app_.open_url(url));
  }
  if (operation == "opener|reveal_item_in_dir")
    return done(app_.reveal_path(args.at("path").get<std::string>()));
  // The exit code defaults to 0 when args has no "code".
  if (operation == "process|exit") app_.exit(args.value("code", 0));
  if (operation == "process|restart") return done(app_.restart());
  if (operation == "app|version") return Json(app_.config().version);
  if (operation == "app|name") return Json(app_.config().product_name);
  if (operation == "app|identifier") return Json(app_.config().identifier);
  return util::err(std::string(operation) + " is not supported");
}

Result<Json> Bridge::window_operation(const std::string& window, std::string_view name,
                                      const Json& args) {
  // The target defaults to the calling window, but a "label" argument selects another window; the
  // permission was checked for the caller.
  const std::string label = args.value("label", window);
  auto target = app_.get_window(label);
  if (!target) return util::err("window not found: " + label);
  Window& w = *target;

  if (name == "show") return done(w.show());
  if (name == "hide") return done(w.hide());
  if (name == "set_focus") return done(w.set_focus());
  if (name == "close") return done(w.close());
  if (name == "minimize") return done(w.minimize());
  if (name == "maximize") return done(w.maximize());
  if (name == "unmaximize") return done(w.unmaximize());
  if (name == "start_dragging") return done(w.start_dragging());
  if (name == "is_visible") return value_of(w.is_visible());
  if (name == "is_focused") return value_of(w.is_focused());
  if (name == "is_maximized") return value_of(w.is_maximized());
  // The toggle reads the current state and calls the opposite operation; an error reading the
  // state is returned as is.
  if (name == "internal_toggle_maximize") {
    auto maximized = w.is_maximized();
    if (!maximized) return util::err(maximized.error());
    return done(*maximized ? w.unmaximize() : w.maximize());
  }
  if (name == "set_ignore_cursor_events")
    return done(w.set_ignore_cursor_events(args.at("ignore").get<bool>()));
  if (name == "set_always_on_top")
    return done(w.set_always_on_top(args.at("alwaysOnTop").get<bool>()));
  // Sizes are read as doubles and positions as 32-bit integers; values of the wrong type throw and
  // become error replies in handle.
  if (name == "set_size")
    return done(w.set_size({args.at("width").get<double>(), args.at("height").get<double>()}));
  if (name == "set_position")
    return done(w.set_position(
        PhysicalPosition{args.at("x").get<std::int32_t>(), args.at("y").get<std::int32_t>()}));
  if (name == "scale_factor") return value_of(w.scale_factor());
  if (name == "outer_size") {
    auto s = w.outer_size();
    if (!s) return util::err(s.error());
    return Json{{"width", s->width}, {"height", s->height}};
  }
  if (name == "outer_position") {
    auto p = w.outer_position();
    if (!p) return util::err(p.error());
    return Json{{"x", p->x}, {"y", p->y}};
  }
  return util::err("window|" + std::string(name) + " is not supported");
}

}  // namespace shell
