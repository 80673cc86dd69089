/*
 * Turns panel windows into layer surfaces through gtk-layer-shell on Wayland and places them by
 * logical desktop position. monitors_of takes a snapshot of the display's monitors together with a
 * parallel list of PanelOutput geometries and scales, which panel_spot and logical_from_physical
 * read, so an index into one list is the same index into the other. make_layer_panel has to run
 * before the window is realized, and hold_layer_keyboard and move_layer_panel act only on a window
 * it took. A build without the layer-shell flag gets stubs that do nothing and report false, while
 * layer_logical_position converts positions in both builds.
 */
#include "shell/gtk/layer_panel.hpp"

#include <gdk/gdkwayland.h>

#include <vector>

#include "shell/panel_placement.hpp"

#ifdef QUORVEL_LAYER_SHELL
#include <gtk-layer-shell/gtk-layer-shell.h>
#endif

namespace shell::gtk {
namespace {

// Appends to `outputs` without clearing it, in the same order as the returned monitors, so an
// output index chosen from `outputs` selects monitors[index]; callers pass an empty vector.
std::vector<GdkMonitor*> monitors_of(GtkWindow* window, std::vector<PanelOutput>& outputs) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  std::vector<GdkMonitor*> monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    monitors.push_back(m);
    // The geometry is in GDK's logical desktop coordinates, and the integer scale factor goes with
    // it so that physical pixels can be related to it.
    outputs.push_back({g.x, g.y, g.width, g.height, gdk_monitor_get_scale_factor(m)});
  }
  return monitors;
}

#ifdef QUORVEL_LAYER_SHELL
// Layer-shell version 4 brought the on-demand keyboard.
bool on_demand_keyboard() { return gtk_layer_get_protocol_version() >= 4; }
#endif

}  // namespace

// A panel is recognised only when all four flags hold together; if any one is missing, the window
// stays an ordinary window.
bool is_panel(const WindowConfig& config) {
  return !config.decorations && !config.resizable && config.always_on_top && config.skip_taskbar;
}

#ifdef QUORVEL_LAYER_SHELL

bool make_layer_panel(GtkWindow* window, const WindowConfig& config) {
  // The check is on the running display, not on the build, so under X11 a panel-shaped window is
  // left as it is and the call reports false.
  if (!is_panel(config) || !GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) return false;
  if (!gtk_layer_is_supported()) return false;
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, ("quorvel-" + config.label).c_str());
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  // Only top and left are anchored, so the margins that move_layer_panel sets are the distances of
  // the panel's top-left corner from the output's top-left corner.
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
  gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_LEFT, TRUE);
  // Margins count from the output's own edges, whatever panels reserve.
  gtk_layer_set_exclusive_zone(window, -1);
  // On an older protocol the mode starts as NONE, and hold_layer_keyboard switches it to exclusive
  // while the panel is shown.
  gtk_layer_set_keyboard_mode(window, config.focusable && on_demand_keyboard() ? GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND
                                                                               : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  return true;
}

bool hold_layer_keyboard(GtkWindow* window, const WindowConfig& config, bool shown) {
  // An unfocusable panel, or a compositor that already gives the keyboard on demand, needs nothing
  // here, so the call returns false. Otherwise the call returns true only when it has just set
  // exclusive mode for a shown panel.
  if (!config.focusable || on_demand_keyboard()) return false;
  gtk_layer_set_keyboard_mode(window, shown ? GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE : GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  return shown;
}

void move_layer_panel(GtkWindow* window, int x, int y) {
  std::vector<PanelOutput> outputs;
  auto monitors = monitors_of(window, outputs);
  auto spot = panel_spot(outputs, x, y);
  // A position that panel_spot places on no output leaves the panel where it was.
  if (!spot) return;
  // The monitor is set only when the spot lies on a different output from the current one. The
  // margins that follow are counted from that output's edges.
  if (gtk_layer_get_monitor(window) != monitors[spot->output]) gtk_layer_set_monitor(window, monitors[spot->output]);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_LEFT, spot->left);
  gtk_layer_set_margin(window, GTK_LAYER_SHELL_EDGE_TOP, spot->top);
}

#else

// Stubs for builds without layer-shell: no window is ever taken, so callers fall back to ordinary
// windows.
bool make_layer_panel(GtkWindow*, const WindowConfig&) { return false; }
bool hold_layer_keyboard(GtkWindow*, const WindowConfig&, bool) { return false; }
void move_layer_panel(GtkWindow*, int, int) {}

#endif

// Needs only the monitor list and no layer-shell, so the same conversion serves both builds.
LogicalPosition layer_logical_position(GtkWindow* window, PhysicalPosition pos) {
  std::vector<PanelOutput> outputs;
  monitors_of(window, outputs);
  return logical_from_physical(outputs, pos);
}

}  // namespace shell::gtk
