/* quorvel-test-mutter-input: gives a headless mutter's seat a keyboard and a pointer, as a
 * desktop's input would, through mutter's RemoteDesktop D-Bus interface on the session bus
 * of DBUS_SESSION_BUS_ADDRESS (mutter's own). Prints "started" when the virtual devices
 * exist, then keeps the session until SIGTERM (the session ends with this process). */
#include <gio/gio.h>
#include <glib-unix.h>
#include <stdio.h>

static gboolean quit(gpointer loop) {
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

static GVariant *call(GDBusConnection *bus, const char *path, const char *iface, const char *method,
                      GVariant *args, GError **error) {
  return g_dbus_connection_call_sync(bus, "org.gnome.Mutter.RemoteDesktop", path, iface, method, args, NULL,
                                     G_DBUS_CALL_FLAGS_NONE, 30000, NULL, error);
}

static void name_appeared(GDBusConnection *bus, const char *name, const char *owner, gpointer loop) {
  (void)bus, (void)name, (void)owner;
  g_main_loop_quit(loop);
}

/* mutter takes its RemoteDesktop name some time after it serves Wayland clients: wait for it
 * (60 s, a loaded machine's start). */
static gboolean wait_for_remote_desktop(GDBusConnection *bus) {
  GMainLoop *loop = g_main_loop_new(NULL, FALSE);
  guint watch = g_bus_watch_name_on_connection(bus, "org.gnome.Mutter.RemoteDesktop", G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               name_appeared, NULL, loop, NULL);
  guint timer = g_timeout_add_seconds(60, quit, loop);
  g_main_loop_run(loop);
  g_bus_unwatch_name(watch);
  gboolean in_time = g_main_context_find_source_by_id(NULL, timer) != NULL;
  if (in_time) g_source_remove(timer);
  g_main_loop_unref(loop);
  return in_time;
}

int main(void) {
  GError *error = NULL;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  if (!wait_for_remote_desktop(bus)) {
    fprintf(stderr, "org.gnome.Mutter.RemoteDesktop did not appear on the session bus within 60 s\n");
    return 1;
  }
  GVariant *reply = call(bus, "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
                         "CreateSession", NULL, &error);
  if (!reply) {
    fprintf(stderr, "CreateSession: %s\n", error->message);
    return 1;
  }
  const char *path = NULL;
  g_variant_get(reply, "(&o)", &path);
  char *session = g_strdup(path);
  g_variant_unref(reply);
  reply = call(bus, session, "org.gnome.Mutter.RemoteDesktop.Session", "Start", NULL, &error);
  if (!reply) {
    fprintf(stderr, "Start: %s\n", error->message);
    return 1;
  }
  g_variant_unref(reply);
  /* A Shift press and release: the keyboard is in use from here on. */
  for (int pressed = 1; pressed >= 0; --pressed) {
    reply = call(bus, session, "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeycode",
                 g_variant_new("(ub)", 42u, pressed), &error);
    if (!reply) {
      fprintf(stderr, "NotifyKeyboardKeycode: %s\n", error->message);
      return 1;
    }
    g_variant_unref(reply);
  }
  printf("started\n");
  fflush(stdout);
  GMainLoop *loop = g_main_loop_new(NULL, FALSE);
  g_unix_signal_add(SIGTERM, quit, loop);
  g_unix_signal_add(SIGINT, quit, loop);
  g_main_loop_run(loop);
  call(bus, session, "org.gnome.Mutter.RemoteDesktop.Session", "Stop", NULL, NULL);
  return 0;
}
