#pragma once
// command_dispatcher: finds a page call's command by name, runs it on its route and answers.
#include <memory>

#include "app/command_registry.hpp"
#include "shell/shell.hpp"

namespace app {

// True when the name is a command of `registry`: the answer has then been sent (synchronous
// route) or is owed by a task it started. False leaves `call` untouched.
// No exception escapes a command: it is answered as the command's error text.
bool command_dispatcher(const CommandRegistry& registry, shell::App& app, shell::Invocation&& call);

// "Command <name> not found".
std::string command_not_found(const std::string& name);

// The shell's command hook: the dispatcher, and the not-found answer for other names.
shell::CommandHook make_command_hook(std::shared_ptr<const CommandRegistry> registry);

}  // namespace app
