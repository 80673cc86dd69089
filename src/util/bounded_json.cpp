#include "util/bounded_json.hpp"

#include <string>

namespace util {

BoundedJson parse_bounded_json(std::string_view text, std::size_t max_depth) {
  using Json = nlohmann::ordered_json;
  BoundedJson out;
  bool too_deep = false;
  // The parser and the tree it builds are not recursive; a container that starts beyond the
  // bound is dropped with everything in it, so the tree never holds more than the bound.
  auto keep = [&](int depth, Json::parse_event_t event, Json&) {
    const bool opens = event == Json::parse_event_t::object_start ||
                       event == Json::parse_event_t::array_start;
    if (opens && static_cast<std::size_t>(depth) >= max_depth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  out.value = Json::parse(text.begin(), text.end(), keep, false);
  if (out.value.is_discarded()) {
    out.fault = JsonFault::Malformed;
    out.value = nullptr;
  } else if (too_deep) {
    out.fault = JsonFault::TooDeep;
  }
  return out;
}

const char* json_fault_text(JsonFault fault) {
  static const std::string deep = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  switch (fault) {
    case JsonFault::None: return "";
    case JsonFault::Malformed: return "not JSON";
    case JsonFault::TooDeep: return deep.c_str();
  }
  return "";
}

}  // namespace util
