#include "testhost/control_channel.hpp"

#include <stdexcept>

#include "util/base64.hpp"

namespace testhost {

namespace {

struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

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

double number_field(const Json& request, const char* key) {
  const Json& v = field(request, key);
  if (!v.is_number()) throw BadRequest(std::string("\"") + key + "\" must be a number");
  return v.get<double>();
}

Json ok(Json body = Json::object()) {
  body["ok"] = true;
  return body;
}

platform::PixelRect rect_from(const Json& j) {
  return {static_cast<std::int32_t>(number_field(j, "x")), static_cast<std::int32_t>(number_field(j, "y")),
          static_cast<std::uint32_t>(number_field(j, "width")), static_cast<std::uint32_t>(number_field(j, "height"))};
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

void ControlChannel::handle_line(const std::string& line) {
  Json request;
  try {
    request = Json::parse(line);
  } catch (const std::exception& e) {
    write_(Json{{"ok", false}, {"error", std::string("not a JSON object: ") + e.what()}});
    return;
  }
  handle(request);
}

void ControlChannel::handle(const Json& request) {
  Json id = request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
  try {
    if (!request.is_object()) throw BadRequest("not a JSON object");
    if (text_field(request, "op") == "invoke") {
      auto args = request.contains("args") ? request["args"] : Json::object();
      app_.invoke(text_field(request, "window"), text_field(request, "cmd"), std::move(args),
                  [write = write_, id](util::Result<Json> r) {
                    Json line = r ? Json{{"ok", true}, {"value", r.value()}} : Json{{"ok", false}, {"error", r.error()}};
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
  app_.run_on_main_thread([this, request, id] {
    Json out;
    try {
      out = answer(request);
    } catch (const std::exception& e) {
      out = Json{{"ok", false}, {"error", e.what()}};
    }
    out["id"] = id;
    write_(out);
  });
}

Json ControlChannel::answer(const Json& request) {
  const std::string op = text_field(request, "op");

  if (op == "events") {
    Json list = Json::array();
    for (const auto& e : app_.events(text_field(request, "window")))
      list.push_back({{"event", e.event}, {"payload", e.payload}});
    if (request.value("clear", false)) app_.clear_events();
    return ok({{"events", list}});
  }
  if (op == "copy_text") {
    platform_.pasteboard.copy_text(text_field(request, "text"));
    return ok();
  }
  if (op == "copy_image") {
    auto png = util::base64::decode(text_field(request, "png"));
    if (!png) throw BadRequest("\"png\" is not base64: " + png.error());
    platform::sim::SimPasteboard::Content content;
    content.data["image/png"] = std::move(*png);
    platform_.pasteboard.copy(std::move(content));
    return ok();
  }
  if (op == "pasteboard") {
    auto content = platform_.pasteboard.content();
    Json png = nullptr;
    if (auto it = content.data.find("image/png"); it != content.data.end()) png = util::base64::encode(it->second);
    return ok({{"text", content.text ? Json(*content.text) : Json(nullptr)},
               {"png", png},
               {"change_count", platform_.pasteboard.change_count()},
               {"writes", platform_.pasteboard.writes().size()}});
  }
  if (op == "set_pointer") {
    platform::DesktopPoint p{number_field(request, "x"), number_field(request, "y")};
    platform_.pointer.set_location(p);
    return ok();
  }
  if (op == "set_monitors") {
    std::vector<platform::Monitor> monitors;
    for (const auto& m : field(request, "monitors")) {
      auto frame = rect_from(m);
      auto work = m.contains("work_area") ? rect_from(m["work_area"]) : frame;
      monitors.push_back(platform::sim::make_monitor(frame, work, m.value("scale", 1.0), m.value("name", "")));
    }
    platform_.displays.set_monitors(monitors);
    platform_.displays.set_primary(monitors.empty() ? std::nullopt : std::optional(monitors.front()));
    return ok();
  }
  if (op == "set_accessibility") {
    const Json& trusted = field(request, "trusted");
    if (!trusted.is_boolean()) throw BadRequest("\"trusted\" must be a boolean");
    platform_.accessibility.set_trusted(trusted.get<bool>());
    return ok();
  }
  if (op == "window_event") {
    app_.window_event(text_field(request, "window"), window_event_kind(text_field(request, "kind")));
    return ok();
  }
  if (op == "windows") {
    Json list = Json::array();
    for (const auto& label : app_.window_labels()) {
      auto s = app_.window(label)->state();
      list.push_back({{"label", label}, {"visible", s.visible}, {"focused", s.focused},
                      {"x", s.position.x}, {"y", s.position.y}, {"width", s.size.width}, {"height", s.size.height}});
    }
    return ok({{"windows", list}});
  }
  if (op == "emit") {
    auto event = text_field(request, "event");
    auto payload = request.contains("payload") ? request["payload"] : Json(nullptr);
    auto r = request.contains("window") ? app_.emit_to(text_field(request, "window"), event, payload)
                                         : app_.emit(event, payload);
    if (!r) throw BadRequest(r.error());
    return ok();
  }
  if (op == "tray_click") {
    shell::TrayEvent e;
    e.pointer = {static_cast<std::int32_t>(number_field(request, "x")), static_cast<std::int32_t>(number_field(request, "y"))};
    e.rect.position = e.pointer;
    e.rect.size = {24, 24};
    app_.tray_event(e);
    return ok();
  }
  if (op == "exit") {
    int status = static_cast<int>(request.value("status", 0));
    app_.run_on_main_thread([this, status] { app_.exit(status); });
    return ok();
  }
  throw BadRequest("unknown op " + op);
}

}  // namespace testhost
