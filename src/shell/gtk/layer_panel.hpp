#pragma once
// Panels (the popup and the control popover: undecorated, always on top, out of the taskbar,
// of a fixed size) on a Wayland compositor that offers layer-shell: layer surfaces above
// everything, placed on the output holding their position, at margins from its corner. Where
// there is no layer-shell (X11, GNOME's compositor, a build without gtk-layer-shell) they stay
// ordinary windows and these calls report false.
#include <gtk/gtk.h>

#include "shell/app_config.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

// Whether a window of this configuration is a panel.
bool is_panel(const WindowConfig& config);
// Before the window is realized: makes it a layer surface when the display allows; true if so.
bool make_layer_panel(GtkWindow* window, const WindowConfig& config);
// Main thread, for a window make_layer_panel took, before it is shown (shown) and after it is
// hidden: a compositor whose layer-shell has no on-demand keyboard (version 3) gives a
// focusable panel the keyboard only exclusively, so it holds it while shown and none while
// hidden. True when the compositor itself gives the shown panel the keyboard.
bool hold_layer_keyboard(GtkWindow* window, const WindowConfig& config, bool shown);
// Main thread, for a window make_layer_panel took: puts its top-left corner at the logical
// desktop position (x, y).
void move_layer_panel(GtkWindow* window, int x, int y);
// Main thread: a position in physical pixels of the outputs, in logical desktop coordinates.
LogicalPosition layer_logical_position(GtkWindow* window, PhysicalPosition pos);

}  // namespace shell::gtk
