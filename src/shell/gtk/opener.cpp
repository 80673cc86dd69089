/*
 * Opens URLs and reveals files through GIO and the session D-Bus. open_with_system and the folder
 * fallback of reveal_in_file_manager both go through launch, which turns a GError into the
 * result's message. reveal_in_file_manager first asks a FileManager1 service to show the item, and
 * opens the containing folder only when that call fails.
 */
#include "shell/gtk/opener.hpp"

#include <gio/gio.h>

namespace shell::gtk {
namespace {

util::Result<void> launch(const char* uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
  // When GIO reports failure without setting an error, a fixed message is used instead.
  std::string text = error ? error->message : "cannot open";
  if (error) g_error_free(error);
  return util::err(text);
}

bool show_items(const char* uri) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  const char* uris[] = {uri, nullptr};
  // A synchronous call with a 3000 ms timeout. Any failure, including no service owning the name,
  // counts as not shown and leads to the folder fallback.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

util::Result<void> open_with_system(const std::string& url) {
  if (url.empty()) return util::err("no URL to open");
  return launch(url.c_str());
}

util::Result<void> reveal_in_file_manager(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  if (!g_file_query_exists(file, nullptr)) {
    g_object_unref(file);
    return util::err("no such file: " + path);
  }
  char* uri = g_file_get_uri(file);
  const bool shown = show_items(uri);
  g_free(uri);
  util::Result<void> result;
  if (!shown) {
    GFile* parent = g_file_get_parent(file);
    // A path with no parent, such as the root, opens the path itself.
    char* folder = g_file_get_uri(parent ? parent : file);
    result = launch(folder);
    g_free(folder);
    if (parent) g_object_unref(parent);
  }
  g_object_unref(file);
  return result;
}

}  // namespace shell::gtk
