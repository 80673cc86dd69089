/*
 * Parses each control line as bounded JSON and answers a refused line at once. For an object
 * request, invoke goes straight to the app with a callback that writes the command's result later.
 * Every other op is looked up in the op table and run on the main thread. Field helpers throw
 * BadRequest for absent or mistyped fields, and the dispatcher turns that into an error answer
 * carrying the request's id. The core ops read and clear the event, window and opener logs, emit
 * events, inject window events and request exit.
 */
#include "testhost/control_channel.hpp"

#include <optional>

#include "util/bounded_json.hpp"

namespace testhost {

// Throws BadRequest naming the key when it is absent; a present null is returned as is.
const Json& field(const Json& request, const char* key) {
  auto it = request.find(key);
  if (it == request.end()) throw BadRequest(std::string("missing \"") + key + "\"");
  return *it;
}

std::string text_field(const Json& request, const char* key) {
  const Json& v = field(request, key);
  if (!v.is_string()) throw BadRequest(std::string("\"") + key + "\" must be a text");
  return v.get<std::string>();
}

// Integers pass as well as floats; both come back as double.
double number_field(const Json& request, const char* key) {
  const Json& v = field(request, key);
  if (!v.is_number()) throw BadRequest(std::string("\"") + key + "\" must be a number");
  return v.get<double>();
}

bool bool_field(const Json& request, const char* key) {
  const Json& v = field(request, key);
  if (!v.is_boolean()) throw BadRequest(std::string("\"") + key + "\" must be a boolean");
  return v.get<bool>();
}

Json ok(Json body) {
  body["ok"] = true;
  return body;
}

namespace {

bool hex4(const std::string& s, std::size_t at, unsigned& value) {
  // Needs four characters from at and fails on the first non-hex one; "00e9" gives 0xE9.
  if (at + 4 > s.size()) return false;
  value = 0;
  for (std::size_t k = at; k < at + 4; ++k) {
    const char c = s[k];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    value = value * 16 + unsigned(digit);
  }
  return true;
}

// The line with every \u escape of an unpaired surrogate (which the JSON reader refuses)
// written as U+FFFD.
std::string with_paired_surrogates(const std::string& line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A backslash that ends the line is copied alone.
    if (line[i] != '\\' || i + 1 >= line.size()) {
      out += line[i];
      continue;
    }
    unsigned unit = 0;
    if (line[i + 1] != 'u' || !hex4(line, i + 2, unit) || unit < 0xD800 || unit > 0xDFFF) {
      out.append(line, i, 2);  // any other escape, kept whole
      ++i;
      continue;
    }
    unsigned low = 0;
    const bool paired = unit < 0xDC00 && i + 8 <= line.size() && line.compare(i + 6, 2, "\\u") == 0 &&
                        hex4(line, i + 8, low) && low >= 0xDC00 && low <= 0xDFFF;
    if (paired) {
      out.append(line, i, 12);
      i += 11;
    } else {
      out += "\\ufffd";
      // Skips the lone six-character escape; the loop's increment supplies the last step.
      i += 5;
    }
  }
  return out;
}

// The "id" of a refused line: from its shallow part when it nests too deep, else from the
// line read again with unpaired surrogates replaced (which the JSON reader refuses).
std::optional<Json> id_of_refused(const std::string& line, const util::BoundedJson& parsed) {
  const util::BoundedJson again = parsed.fault == util::JsonFault::TooDeep
                                      ? parsed
                                      : util::parse_bounded_json(with_paired_surrogates(line));
  // A reparse that is still Malformed gives no id, so a truly broken line is answered without one.
  if (again.fault != util::JsonFault::Malformed && again.value.is_object() && again.value.contains("id"))
    return again.value["id"];
  return std::nullopt;
}

shell::WindowEventKind window_event_kind(const std::string& kind) {
  if (kind == "close_requested") return shell::WindowEventKind::CloseRequested;
  if (kind == "focused") return shell::WindowEventKind::Focused;
  if (kind == "unfocused") return shell::WindowEventKind::Unfocused;
  if (kind == "resized") return shell::WindowEventKind::Resized;
  if (kind == "moved") return shell::WindowEventKind::Moved;
  throw BadRequest("unknown window event kind " + kind);
}

}  // namespace

void add_core_ops(OpTable& ops) {
  ops["events"] = [](OpContext& c, const Json& r) {
    Json list = Json::array();
    // With "clear" true, clear_events is called with no window argument after the list is built.
    for (const auto& e : c.app.events(text_field(r, "window"))) list.push_back({{"event", e.event}, {"payload", e.payload}});
    if (r.value("clear", false)) c.app.clear_events();
    return ok({{"events", list}});
  };
  ops["emit"] = [](OpContext& c, const Json& r) {
    auto event = text_field(r, "event");
    auto payload = r.contains("payload") ? r["payload"] : Json(nullptr);
    // With a "window" field the event goes to that window only; a failed emit becomes a BadRequest
    // carrying its error text.
    auto sent = r.contains("window") ? c.app.emit_to(text_field(r, "window"), event, payload) : c.app.emit(event, payload);
    if (!sent) throw BadRequest(sent.error());
    return ok();
  };
  ops["window_event"] = [](OpContext& c, const Json& r) {
    c.app.window_event(text_field(r, "window"), window_event_kind(text_field(r, "kind")));
    return ok();
  };
  ops["windows"] = [](OpContext& c, const Json&) {
    Json list = Json::array();
    for (const auto& label : c.app.window_labels()) {
      auto s = c.app.window(label)->state();
      list.push_back({{"label", label}, {"visible", s.visible}, {"focused", s.focused},
                      {"x", s.position.x}, {"y", s.position.y}, {"width", s.size.width}, {"height", s.size.height},
                      {"ignore_pointer", s.ignore_cursor}, {"always_on_top", s.always_on_top}});
    }
    return ok({{"windows", list}});
  };
  ops["window_log"] = [](OpContext& c, const Json& r) {
    auto w = c.app.window(text_field(r, "window"));
    if (!w) throw BadRequest("no window " + text_field(r, "window"));
    Json list = Json::array();
    for (const auto& op : w->ops()) list.push_back({{"name", op.name}, {"args", op.args}});
    // Scripts are copied before clearing so this answer still holds them; clearing empties the op
    // log and the scripts but keeps the rest of the state.
    const auto scripts = w->state().scripts;
    if (r.value("clear", false)) {
      w->clear_ops();
      auto s = w->state();
      s.scripts.clear();
      w->set_state(s);
    }
    return ok({{"ops", list}, {"scripts", scripts}});
  };
  ops["opener_log"] = [](OpContext& c, const Json&) {
    Json list = Json::array();
    for (const auto& call : c.app.opener_calls()) list.push_back({{"operation", call.operation}, {"target", call.target}});
    return ok({{"calls", list}});
  };
  ops["exit"] = [](OpContext& c, const Json& r) {
    // A missing status means 0; the exit is queued through run_on_main_thread rather than called
    // inside the op.
    int status = static_cast<int>(r.value("status", 0));
    c.app.run_on_main_thread([&app = c.app, status] { app.exit(status); });
    return ok();
  };
}

ControlChannel::ControlChannel(shell::sim::SimApp& app, platform::sim::SimPlatform& platform, Writer writer)
    : context_{app, platform}, write_(std::move(writer)) {
  // Each table assigns ops by name, so a later table replaces any same-named op of an earlier one.
  add_core_ops(ops_);
  add_platform_ops(ops_);
  add_notch_ops(ops_);
}

void ControlChannel::handle_line(const std::string& line) {
  auto parsed = util::parse_bounded_json(line);
  // Only well-formed lines reach handle; the fault text tells why a line was refused.
  if (parsed.ok()) return handle(parsed.value);
  Json answer{{"ok", false}, {"error", std::string("not a JSON object: ") + util::json_fault_text(parsed.fault)}};
  // The request is refused either way; its id still lets the caller match the answer.
  if (auto id = id_of_refused(line, parsed)) answer["id"] = *id;
  write_(answer);
}

void ControlChannel::handle(const Json& request) {
  // The id is taken before validation so a refused request's answer still carries it; a non-object
  // gets a null id.
  Json id = request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
  try {
    if (!request.is_object()) throw BadRequest("not a JSON object");
    // invoke is checked on the caller's thread, so a missing "window" or "cmd" is answered at
    // once.
    if (text_field(request, "op") == "invoke") {
      auto args = request.contains("args") ? request["args"] : Json::object();
      context_.app.invoke(text_field(request, "window"), text_field(request, "cmd"), std::move(args),
                          [write = write_, id](util::Result<Json> r) {
                            Json line = r ? Json{{"ok", true}, {"value", r.value()}}
                                          : Json{{"ok", false}, {"error", r.error()}};
                            line["id"] = id;
                            write(line);
                          });
      return;
    }
  } catch (const std::exception& e) {
    write_(Json{{"ok", false}, {"error", e.what()}, {"id", id}});
    return;
  }
  // On the main loop, in order with the page calls before it.
  context_.app.run_on_main_thread([this, request, id] {
    Json out;
    try {
      const std::string op = text_field(request, "op");
      auto it = ops_.find(op);
      if (it == ops_.end()) throw BadRequest("unknown op " + op);
      out = it->second(context_, request);
    } catch (const std::exception& e) {
      out = Json{{"ok", false}, {"error", e.what()}};
    }
    out["id"] = id;
    write_(out);
  });
}

}  // namespace testhost
