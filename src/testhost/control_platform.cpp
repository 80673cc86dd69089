// Control-channel ops that play the simulated platform: the clipboard, global shortcuts,
// synthetic keys, the trust check, the pointer, the tray, and the faults of each.
#include "testhost/control_ops.hpp"

#include "app/shortcuts/key_names.hpp"
#include "app/shortcuts/shortcut_parser.hpp"
#include "util/base64.hpp"

namespace testhost {

namespace {

using platform::sim::SimPasteboard;

// Reads a text field and base64-decodes it. A decoding failure becomes BadRequest naming the key
// and the decoder's reason.
std::vector<unsigned char> base64_field(const Json& r, const char* key) {
  auto bytes = util::base64::decode(text_field(r, key));
  if (!bytes) throw BadRequest(std::string("\"") + key + "\" is not base64: " + bytes.error());
  return std::move(*bytes);
}

platform::KeyCombo combo_field(const Json& r, const char* key) {
  // The text is read with the shortcut grammar, and its error is prefixed with the key.
  auto combo = app::parse_shortcut(text_field(r, key));
  if (!combo) throw BadRequest(std::string("\"") + key + "\": " + combo.error());
  return *combo;
}

// The canonical code name of a key ("KeyB", "Digit1", "F5", "ArrowUp").
std::string key_name(platform::Key key) {
  // Builds every candidate code name and returns the first one that key_from_name maps back to
  // `key`. If two names map to the same key, the earlier one in this list wins.
  std::vector<std::string> names;
  for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string("Key") + c);
  for (char c = '0'; c <= '9'; ++c) {
    names.push_back(std::string("Digit") + c);
    names.push_back(std::string("Numpad") + c);
  }
  for (int i = 1; i <= 24; ++i) names.push_back("F" + std::to_string(i));
  for (const char* n : {"Backquote", "Backslash", "BracketLeft", "BracketRight", "Comma", "Equal", "Minus", "Period",
                        "Quote", "Semicolon", "Slash", "Backspace", "CapsLock", "Enter", "Space", "Tab", "Delete",
                        "End", "Home", "Insert", "PageDown", "PageUp", "PrintScreen", "ScrollLock", "Escape",
                        "Pause", "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "NumLock"})
    names.emplace_back(n);
  for (const auto& n : names)
    if (app::key_from_name(n) == key) return n;
  // A key no listed name maps to is shown by its number, e.g. "Key#300".
  return "Key#" + std::to_string(static_cast<int>(key));
}

Json modifier_names(std::uint8_t modifiers) {
  Json out = Json::array();
  // The order is fixed at Command, Control, Alt, Shift, whatever the bit values are. The Super bit
  // is reported as "Command".
  if (modifiers & platform::mods::Super) out.push_back("Command");
  if (modifiers & platform::mods::Control) out.push_back("Control");
  if (modifiers & platform::mods::Alt) out.push_back("Alt");
  if (modifiers & platform::mods::Shift) out.push_back("Shift");
  return out;
}

// "Command+Control+Alt+Shift+KeyB", in the grammar's own words and that order.
std::string shortcut_text(platform::KeyCombo combo) {
  std::string out;
  // Control|Shift with KeyB gives "Control+Shift+KeyB". With no modifiers it is just "KeyB".
  for (const auto& m : modifier_names(combo.modifiers)) out += m.get<std::string>() + "+";
  return out + key_name(combo.key);
}

// One clipboard change as the "copy" op and --pasteboard describe it.
SimPasteboard::Content content_from(const Json& r) {
  // Only fields that are present are set; an empty object yields a default Content. Each image is
  // decoded from base64 into its MIME key.
  SimPasteboard::Content c;
  if (r.contains("text")) c.text = text_field(r, "text");
  if (r.contains("png")) c.data["image/png"] = base64_field(r, "png");
  if (r.contains("tiff")) c.data["image/tiff"] = base64_field(r, "tiff");
  if (r.contains("jpeg")) c.data["image/jpeg"] = base64_field(r, "jpeg");
  if (r.contains("files")) {
    for (const auto& f : field(r, "files")) {
      // Any non-text entry in "files" rejects the whole change.
      if (!f.is_string()) throw BadRequest("\"files\" must be a list of texts");
      c.file_paths.push_back(f.get<std::string>());
    }
  }
  if (r.contains("secret")) c.secret = bool_field(r, "secret");
  return c;
}

std::optional<std::string> fault_error(const Json& r) {
  // "error" must be present. Null means clear and a text means set, so a fault can't be switched
  // off by leaving the field out.
  const Json& e = field(r, "error");
  if (e.is_null()) return std::nullopt;
  if (!e.is_string()) throw BadRequest("\"error\" must be a text or null");
  return e.get<std::string>();
}

void set_or_clear(platform::sim::Failures& failures, const char* op, const std::optional<std::string>& error) {
  if (error) {
    failures.set(op, *error);
  } else {
    failures.clear(op);
  }
}

template <class E>
E enum_field(const Json& r, const char* key, std::initializer_list<std::pair<const char*, E>> names, E fallback) {
  // An absent key yields the fallback. A present one must match a listed name exactly, or it
  // throws, e.g. "unknown kind hover".
  if (!r.contains(key)) return fallback;
  const std::string v = text_field(r, key);
  for (const auto& [name, value] : names)
    if (v == name) return value;
  throw BadRequest(std::string("unknown ") + key + " " + v);
}

}  // namespace

void apply_pasteboard(platform::sim::SimPlatform& platform, const Json& content) {
  // Shared by the "copy" op and by --pasteboard in main. An array or scalar is refused before
  // content_from reads any field.
  if (!content.is_object()) throw BadRequest("the clipboard content must be a JSON object");
  platform.pasteboard.copy(content_from(content));
}

void add_platform_ops(OpTable& ops) {
  // The clipboard.
  ops["copy_text"] = [](OpContext& c, const Json& r) {
    c.platform.pasteboard.copy_text(text_field(r, "text"));
    return ok();
  };
  ops["copy_image"] = [](OpContext& c, const Json& r) {
    SimPasteboard::Content content;
    // Only PNG can be set this way; other types need "copy".
    content.data["image/png"] = base64_field(r, "png");
    c.platform.pasteboard.copy(std::move(content));
    return ok();
  };
  ops["copy"] = [](OpContext& c, const Json& r) {
    apply_pasteboard(c.platform, r);
    return ok();
  };
  ops["pasteboard"] = [](OpContext& c, const Json&) {
    auto content = c.platform.pasteboard.content();
    // The reply carries only text and PNG; other MIME types held on the clipboard are not
    // reported. "writes" is the number of recorded writes.
    Json png = nullptr;
    if (auto it = content.data.find("image/png"); it != content.data.end()) png = util::base64::encode(it->second);
    return ok({{"text", content.text ? Json(*content.text) : Json(nullptr)},
               {"png", png},
               {"change_count", c.platform.pasteboard.change_count()},
               {"writes", c.platform.pasteboard.writes().size()}});
  };

  // Global shortcuts and synthetic keys.
  ops["shortcuts"] = [](OpContext& c, const Json&) {
    Json list = Json::array();
    // Each registered combo is written in the same grammar press_shortcut accepts.
    for (const auto& combo : c.platform.hotkeys.registered()) list.push_back(shortcut_text(combo));
    return ok({{"registered", list}});
  };
  ops["press_shortcut"] = [](OpContext& c, const Json& r) {
    const auto combo = combo_field(r, "shortcut");
    const std::string state = r.contains("state") ? text_field(r, "state") : "tap";
    if (state != "tap" && state != "pressed" && state != "released") throw BadRequest("unknown state " + state);
    // When "time" is absent it is 0.
    const auto time = static_cast<std::uint32_t>(r.value("time", 0));
    bool delivered = false;
    // "tap" presses then releases, "pressed" only presses, and "released" only releases.
    if (state != "released") delivered = c.platform.hotkeys.press(combo, time);
    // release runs before the || so it is never skipped. "delivered" is true if either half
    // delivered.
    if (state != "pressed") delivered = c.platform.hotkeys.release(combo, time) || delivered;
    return ok({{"delivered", delivered}});
  };
  ops["take_shortcut"] = [](OpContext& c, const Json& r) {
    c.platform.hotkeys.take_by_other(combo_field(r, "shortcut"));
    return ok();
  };
  ops["posted_keys"] = [](OpContext& c, const Json&) {
    Json list = Json::array();
    for (const auto& k : c.platform.keyboard.posted())
      list.push_back({{"key", key_name(k.key)}, {"modifiers", modifier_names(k.modifiers)}, {"down", k.down}});
    return ok({{"keys", list}});
  };

  // Faults of the platform; "error": null clears one.
  ops["set_fault"] = [](OpContext& c, const Json& r) {
    const std::string fault = text_field(r, "fault");
    const auto error = fault_error(r);
    if (fault == "register_shortcut") {
      // The op's fault names are mapped onto the simulator's failure keys, so "register_shortcut"
      // sets "register_combo".
      set_or_clear(c.platform.hotkeys.failures(), "register_combo", error);
    } else if (fault == "unregister_shortcuts") {
      set_or_clear(c.platform.hotkeys.failures(), "unregister_all", error);
    } else if (fault == "pasteboard_write") {
      // The clipboard keeps only a flag. Any error text turns write failures on, the text itself
      // is dropped, and null turns them off.
      c.platform.pasteboard.fail_writes(error.has_value());
    } else if (fault == "post_key") {
      set_or_clear(c.platform.keyboard.failures(), "post_key", error);
    } else if (fault == "prepare_keys") {
      set_or_clear(c.platform.keyboard.failures(), "prepare_synthetic", error);
    } else {
      throw BadRequest("unknown fault " + fault);
    }
    return ok();
  };
  ops["set_accessibility"] = [](OpContext& c, const Json& r) {
    c.platform.accessibility.set_trusted(bool_field(r, "trusted"));
    return ok();
  };

  // The pointer and the tray.
  ops["set_pointer"] = [](OpContext& c, const Json& r) {
    // The coordinates stay doubles here, while the tray ops truncate theirs to integers.
    c.platform.pointer.set_location(platform::DesktopPoint{number_field(r, "x"), number_field(r, "y")});
    return ok();
  };
  ops["tray_click"] = [](OpContext& c, const Json& r) {
    shell::TrayEvent e;
    // Kind, button and state keep TrayEvent's defaults.
    e.pointer = {static_cast<std::int32_t>(number_field(r, "x")), static_cast<std::int32_t>(number_field(r, "y"))};
    e.rect.position = e.pointer;
    // The tray icon is a 24×24 rect with its top-left corner at the pointer.
    e.rect.size = {24, 24};
    c.app.tray_event(e);
    return ok();
  };
  ops["tray_event"] = [](OpContext& c, const Json& r) {
    using Kind = shell::TrayEvent::Kind;
    shell::TrayEvent e;
    // Kind, button and state default to click, left and up when absent.
    e.kind = enum_field<Kind>(r, "kind",
                              {{"click", Kind::Click}, {"double_click", Kind::DoubleClick}, {"enter", Kind::Enter},
                               {"move", Kind::Move}, {"leave", Kind::Leave}},
                              Kind::Click);
    e.button = enum_field<shell::TrayButton>(
        r, "button",
        {{"left", shell::TrayButton::Left}, {"right", shell::TrayButton::Right}, {"middle", shell::TrayButton::Middle}},
        shell::TrayButton::Left);
    e.state = enum_field<shell::TrayButtonState>(
        r, "state", {{"up", shell::TrayButtonState::Up}, {"down", shell::TrayButtonState::Down}},
        shell::TrayButtonState::Up);
    e.pointer = {static_cast<std::int32_t>(number_field(r, "x")), static_cast<std::int32_t>(number_field(r, "y"))};
    // "rect" is required and must hold x, y, width and height. A missing one is named in the
    // BadRequest.
    const Json& rect = field(r, "rect");
    e.rect.position = {static_cast<std::int32_t>(number_field(rect, "x")),
                       static_cast<std::int32_t>(number_field(rect, "y"))};
    e.rect.size = {static_cast<std::uint32_t>(number_field(rect, "width")),
                   static_cast<std::uint32_t>(number_field(rect, "height"))};
    c.app.tray_event(e);
    return ok();
  };
}

}  // namespace testhost
