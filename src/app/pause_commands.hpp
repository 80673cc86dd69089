#pragma once
// get_clipboard_paused and set_clipboard_paused: pausing and resuming capture.
#include "app/command_registry.hpp"

namespace app {

void register_pause_commands(CommandRegistry& registry);

}  // namespace app
