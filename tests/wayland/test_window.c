/* quorvel-test-window TITLE: a GTK window with one text entry, for desktop tests. Runs on
 * whichever backend GDK_BACKEND names (a native Wayland window, or an X11 one on XWayland).
 * Standard output: "ready" once shown, then "text: ..." with the entry's whole text after
 * every change. Ends on SIGTERM or when its window is closed. */
#include <gtk/gtk.h>
#include <stdio.h>

static void on_changed(GtkEditable *entry, gpointer data) {
  (void)data;
  printf("text: %s\n", gtk_entry_get_text(GTK_ENTRY(entry)));
  fflush(stdout);
}

static gboolean on_mapped(GtkWidget *w, GdkEvent *e, gpointer data) {
  (void)w, (void)e, (void)data;
  printf("ready\n");
  fflush(stdout);
  return FALSE;
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argc > 1 ? argv[1] : "quorvel-test-window");
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 120);
  GtkWidget *entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(entry, "changed", G_CALLBACK(on_changed), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
