#pragma once
// Commands of the popup and window module: open_clipboard_popup, expand_popup_panel,
// prepare_popup_at_cursor, fit_control_height, show_settings_window, get_titlebar_metrics.
#include "app/command_registry.hpp"

namespace app {

void register_window_commands(CommandRegistry& registry);

}  // namespace app
