#pragma once
// Reading a command's arguments from the call's JSON object, in parameter order. The first
// failing argument is kept; later reads return empty values and change nothing, so a
// command reads all its arguments and then checks ok() once:
//
//   app::ArgReader in(ctx);
//   auto id = in.integer("id");
//   auto category = in.text("category");
//   if (!in.ok()) return in.failure();
//
// Error texts: "invalid args `KEY` for command `CMD`: " then either
// "command CMD missing required key KEY" or the reader's "invalid type: ..." /
// "invalid value: ..." description. A body that is not an object has no keys.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/command_registry.hpp"
#include "util/result.hpp"

namespace app {

namespace args_detail {

// The reader's description of a value it did not expect, e.g. `string "5"`.
inline std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string:
      return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::null:
      return "null";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

}  // namespace args_detail

class ArgReader {
 public:
  ArgReader(std::string_view command, const Json& body) : command_(command), body_(body) {}
  explicit ArgReader(const CommandContext& ctx) : ArgReader(ctx.command, ctx.args) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  util::Error failure() const { return util::err(error_); }

  std::string text(std::string_view key) {
    const Json* v = required(key);
    if (!v) return {};
    if (!v->is_string()) return type_error(key, *v, "a string"), std::string();
    return v->get<std::string>();
  }

  std::int64_t integer(std::string_view key) {
    const Json* v = required(key);
    return v ? read_integer(key, *v) : 0;
  }

  bool boolean(std::string_view key) {
    const Json* v = required(key);
    if (!v) return false;
    if (!v->is_boolean()) return type_error(key, *v, "a boolean"), false;
    return v->get<bool>();
  }

  double number(std::string_view key) {
    const Json* v = required(key);
    if (!v) return 0;
    if (!v->is_number()) return type_error(key, *v, "f64"), 0.0;
    return v->get<double>();
  }

  // A missing key and null both read as none.
  std::optional<std::int64_t> optional_integer(std::string_view key) {
    const Json* v = optional(key);
    if (!v) return std::nullopt;
    std::int64_t n = read_integer(key, *v);
    if (!ok()) return std::nullopt;
    return n;
  }

  std::optional<std::string> optional_text(std::string_view key) {
    const Json* v = optional(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) return type_error(key, *v, "a string"), std::nullopt;
    return v->get<std::string>();
  }

 private:
  const Json* lookup(std::string_view key) const {
    if (!ok() || !body_.is_object()) return nullptr;
    auto it = body_.find(std::string(key));
    return it == body_.end() ? nullptr : &*it;
  }
  const Json* required(std::string_view key) {
    if (!ok()) return nullptr;
    const Json* v = lookup(key);
    if (!v) fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
    return v;
  }
  const Json* optional(std::string_view key) {
    const Json* v = lookup(key);
    return (v && v->is_null()) ? nullptr : v;
  }

  std::int64_t read_integer(std::string_view key, const Json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(u);
      fail(key, "invalid value: " + args_detail::describe(v) + ", expected i64");
      return 0;
    }
    type_error(key, v, "i64");
    return 0;
  }

  void type_error(std::string_view key, const Json& v, std::string_view expected) {
    fail(key, "invalid type: " + args_detail::describe(v) + ", expected " + std::string(expected));
  }
  void fail(std::string_view key, const std::string& detail) {
    if (!ok()) return;
    error_ = "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
             "`: " + detail;
  }

  std::string_view command_;
  const Json& body_;
  std::string error_;
};

}  // namespace app
