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
                                     G_DBUS_CALL_FLAGS_NONE, 10000, NULL, error);
}

int main(void) {
  GError *error = NULL;
  GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "no session bus: %s\n", error->message);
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
