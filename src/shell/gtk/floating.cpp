#include "shell/gtk/floating.hpp"

#include <gdk/gdkwayland.h>

namespace shell::gtk {
namespace {

// Long enough for the first frame to reach the compositor where no second configure comes.
constexpr guint kReleaseAfterMs = 1500;

struct Pending {
  GtkWindow* window;
  int min_width, min_height;
  int configures = 0;
  gulong map_handler = 0, configure_handler = 0;
  guint timer = 0;
};

void release(Pending* p) {
  if (p->timer != 0) g_source_remove(p->timer);
  if (p->window != nullptr) {
    GdkGeometry hints{};
    hints.min_width = p->min_width;
    hints.min_height = p->min_height;
    gtk_window_set_geometry_hints(p->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    g_signal_handler_disconnect(p->window, p->map_handler);
    g_signal_handler_disconnect(p->window, p->configure_handler);
    g_object_remove_weak_pointer(G_OBJECT(p->window), reinterpret_cast<gpointer*>(&p->window));
  }
  delete p;
}

}  // namespace

void open_floating_at_size(GtkWindow* window, int width, int height, int min_width, int min_height) {
  if (!GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)))) return;
  GdkGeometry fixed{};
  fixed.min_width = fixed.max_width = width;
  fixed.min_height = fixed.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &fixed, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  auto* p = new Pending{window, min_width, min_height};
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&p->window));
  // The compositor answers the first frame with a configure of the placed window: the
  // second configure after showing. A timer covers compositors that send only one.
  p->map_handler = g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
    auto* pending = static_cast<Pending*>(data);
    if (pending->timer == 0) {
      pending->timer = g_timeout_add(kReleaseAfterMs, [](gpointer d) -> gboolean {
        auto* q = static_cast<Pending*>(d);
        q->timer = 0;
        release(q);
        return G_SOURCE_REMOVE;
      }, pending);
    }
    return FALSE;
  }), p);
  p->configure_handler = g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget* w, GdkEvent*, gpointer data) -> gboolean {
    auto* pending = static_cast<Pending*>(data);
    if (gtk_widget_get_mapped(w) && ++pending->configures >= 2) release(pending);
    return FALSE;
  }), p);
}

}  // namespace shell::gtk
