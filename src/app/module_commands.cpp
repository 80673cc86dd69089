/*
 * Calls each module's register function on one registry. Because add keeps the first of two
 * same-named commands, an earlier module wins a name clash.
 */
#include "app/module_commands.hpp"

#include "app/shortcuts/shortcut_commands.hpp"
#include "app/windows/window_commands.hpp"
#include "notch/notch.hpp"
#include "updates/updates.hpp"

namespace app {

void register_module_commands(CommandRegistry& registry) {
  register_window_commands(registry);
  register_shortcut_commands(registry);
  notch::register_commands(registry);
  updates::register_commands(registry);
}

}  // namespace app
