/*
 * Fills a command registry: build_command_registry creates a new shared registry, adds the core's
 * commands first, then each module's through its register function, in the order window, shortcut,
 * notch, update.
 */
#include "compose/module_commands.hpp"

#include "app/catalogue.hpp"
#include "app/shortcuts/shortcut_commands.hpp"
#include "app/windows/window_commands.hpp"
#include "notch/notch.hpp"

namespace app {

void register_module_commands(CommandRegistry& registry) {
  register_window_commands(registry);
  register_shortcut_commands(registry);
  notch::register_commands(registry);
  register_update_commands(registry);
}

std::shared_ptr<CommandRegistry> build_command_registry() {
  auto registry = std::make_shared<CommandRegistry>();
  register_core_commands(*registry);
  register_module_commands(*registry);
  return registry;
}

}  // namespace app
