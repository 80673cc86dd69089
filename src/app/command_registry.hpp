#pragma once
// The program's own commands: name, route and body. Each module adds its commands with a
// register function of its own; command_dispatcher looks them up by name.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"
#include "util/result.hpp"

namespace app {

using Json = nlohmann::ordered_json;

// Synchronous commands run on the main thread; task commands on the task pool.
// Sync: on the main loop. Task: on the task pool. Serial: on the task pool one at a time, in
// call order, so their effects and answers keep the order of the calls.
enum class Route { Sync, Task, Serial };

struct CommandContext {
  shell::App& app;
  const std::string& window;  // label of the calling window
  const Json& args;           // the call's argument object
  std::string_view command = {};  // the command's name, for argument errors
};

using CommandFn = std::function<util::Result<Json>(CommandContext&)>;

struct RegisteredCommand {
  std::string name;
  Route route = Route::Sync;
  CommandFn body;
};

class CommandRegistry {
 public:
  // Adds a command; a second registration of one name replaces nothing and returns false.
  bool add(RegisteredCommand command) {
    auto name = command.name;
    return commands_.emplace(std::move(name), std::move(command)).second;
  }
  const RegisteredCommand* find(std::string_view name) const {
    auto it = commands_.find(std::string(name));
    return it == commands_.end() ? nullptr : &it->second;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [name, _] : commands_) out.push_back(name);
    return out;
  }

 private:
  std::map<std::string, RegisteredCommand> commands_;
};

}  // namespace app
