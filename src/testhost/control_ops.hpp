#pragma once
// The control channel's ops: each op name maps to a handler that runs on the main loop and
// answers the fields of its reply. Groups of ops register themselves in the table.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sim/sim_platform.hpp"
#include "shell/sim/sim_app.hpp"

namespace testhost {

using Json = nlohmann::ordered_json;

// A request the host cannot serve; its text is the answer's "error".
struct BadRequest : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct OpContext {
  shell::sim::SimApp& app;
  platform::sim::SimPlatform& platform;
};

using Op = std::function<Json(OpContext& ctx, const Json& request)>;
using OpTable = std::map<std::string, Op, std::less<>>;

// Field readers: a missing or ill-typed field throws BadRequest naming it.
const Json& field(const Json& request, const char* key);
std::string text_field(const Json& request, const char* key);
double number_field(const Json& request, const char* key);
bool bool_field(const Json& request, const char* key);
// An answer: the op's fields plus "ok": true.
Json ok(Json body = Json::object());

// Puts one change on the simulated clipboard, described as the "copy" op describes it.
void apply_pasteboard(platform::sim::SimPlatform& platform, const Json& content);

// The groups of ops.
void add_core_ops(OpTable& ops);      // control_channel.cpp
void add_platform_ops(OpTable& ops);  // control_platform.cpp
void add_notch_ops(OpTable& ops);     // control_notch.cpp: set_monitors, notch, notch_pointer, frontmost

}  // namespace testhost
