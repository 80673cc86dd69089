#pragma once
// Tiling Wayland compositors (sway and its kin) float a new window whose minimum and maximum
// sizes are equal, and tile the rest to whatever space is left. A resizable window opens at
// its configured size as a floating window when it asks for that fixed size until the
// compositor has placed it, and becomes resizable again then.
#include <gtk/gtk.h>

namespace shell::gtk {

// For a resizable window on a Wayland display; does nothing on X11. min_width/min_height:
// the window's own minimum, restored afterwards (0: none).
void open_floating_at_size(GtkWindow* window, int width, int height, int min_width, int min_height);

}  // namespace shell::gtk
