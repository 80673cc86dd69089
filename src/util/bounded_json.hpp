#pragma once
// Parsing JSON that comes from outside (the update host, the pages, the test host's control
// lines) with a bound on nesting, so no later copy, comparison or dump of the value can
// recurse deeper than that bound.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace util {

// Far above anything the program's own messages nest (a handful of levels).
inline constexpr std::size_t kMaxJsonDepth = 64;

enum class JsonFault { None, Malformed, TooDeep };

struct BoundedJson {
  JsonFault fault = JsonFault::None;
  // The value when `fault` is None. For TooDeep it holds the text's shallow part only, every
  // value that nests too deep left out, so that a refusal can still name the message (its
  // "id"); it must not be used as the message itself. Discarded for Malformed.
  nlohmann::ordered_json value;

  bool ok() const { return fault == JsonFault::None; }
};

// Arrays and objects may nest `max_depth` levels (a top-level `[]` is one level).
BoundedJson parse_bounded_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// "nested deeper than 64 levels" or "not JSON", for error answers.
const char* json_fault_text(JsonFault fault);

}  // namespace util
