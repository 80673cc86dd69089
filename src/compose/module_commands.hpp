#pragma once
// The commands of every module: the core's own, and those of the window, shortcut, notch and
// update modules, each added through the module's own register function.
#include <memory>

#include "app/command_registry.hpp"

namespace app {

void register_module_commands(CommandRegistry& registry);

// get_available_update, check_app_update and install_app_update.
void register_update_commands(CommandRegistry& registry);

// Every module's commands.
std::shared_ptr<CommandRegistry> build_command_registry();

}  // namespace app
