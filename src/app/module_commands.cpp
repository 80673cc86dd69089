#include "app/module_commands.hpp"

#include "app/windows/window_commands.hpp"
#include "updates/updates.hpp"

namespace app {

void register_module_commands(CommandRegistry& registry) {
  register_window_commands(registry);
  updates::register_commands(registry);
}

}  // namespace app
