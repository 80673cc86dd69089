#pragma once
// The commands of the window, shortcut, notch and update modules, each added through the
// module's own register function.
#include "app/command_registry.hpp"

namespace app {

void register_module_commands(CommandRegistry& registry);

}  // namespace app
