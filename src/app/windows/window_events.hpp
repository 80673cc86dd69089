#pragma once
// Close and focus events of the program's windows, and the panel set-up of the windows.
#include <optional>
#include <utility>

#include "shell/shell.hpp"

namespace app {

void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);

// Shadow, and the title-bar buttons hidden when asked: the desktop's panel hints. The shell
// applies the hints as one set, so the window's configured keep-above and skip-taskbar are
// part of it, and so is keep_above for a window made to stay above others.
void configure_macos_panel(shell::Window& window, bool hide_title_buttons, bool keep_above = false);
// The popup on every workspace, out of the task switcher, above other windows.
void configure_macos_popup_spaces(shell::Window& window);

// [centre, right] of the title-bar buttons; these windows draw their own, so none.
std::optional<std::pair<double, double>> get_titlebar_metrics(shell::Window& window);

}  // namespace app
