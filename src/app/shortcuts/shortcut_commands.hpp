#pragma once
// Commands of the shortcut and paste-queue module: get_shortcut, update_shortcut,
// get_paste_queue_shortcut, update_paste_queue_shortcut, get_universal_paste,
// set_universal_paste, get_queue_items, clear_queue.
#include "app/command_registry.hpp"

namespace app {

void register_shortcut_commands(CommandRegistry& registry);

}  // namespace app
