#pragma once
// The program's StatusNotifierItem on the session bus: the item object with its icon, title
// and tooltip, its bus name, and its registration with the StatusNotifierWatcher, made again
// whenever a watcher appears (a panel restart). Main thread only; calls arrive there.
#include <gio/gio.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <functional>
#include <string>

#include "shell/shell.hpp"
#include "shell/tray_clicks.hpp"

namespace shell::gtk {

class SniItem {
 public:
  struct Content {
    std::string id;
    std::string title;      // also the tooltip
    std::string icon_name;  // a name of the icon theme, or empty
    GdkPixbuf* image = nullptr;  // borrowed for the call
  };
  // hosted(true) once a watcher took the item; hosted(false) when there is none (no bus, no
  // watcher, a refused registration, the watcher gone). call(...) for each host call.
  using Hosted = std::function<void(bool)>;
  using Call = std::function<void(SniCall, PhysicalPosition)>;

  SniItem(Hosted hosted, Call call) : hosted_(std::move(hosted)), call_(std::move(call)) {}
  ~SniItem();
  SniItem(const SniItem&) = delete;
  SniItem& operator=(const SniItem&) = delete;

  void set_content(const Content& content);
  // Connects to the session bus (once); the outcome comes through hosted.
  void start();

 private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  static void on_name_acquired(GDBusConnection*, const gchar*, gpointer self);
  static void on_name_lost(GDBusConnection*, const gchar*, gpointer self);
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
  static void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self);
  static void on_registered(GObject*, GAsyncResult* result, gpointer data);
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError** error, gpointer self);
  void register_with_watcher();
  void set_hosted(bool hosted);

  Hosted hosted_;
  Call call_;
  std::string id_, title_, icon_name_, bus_name_;
  GVariant* pixmaps_ = nullptr;  // a(iiay), owned
  GCancellable* cancellable_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint object_id_ = 0, owner_id_ = 0, watch_id_ = 0;
  bool started_ = false, name_owned_ = false, watcher_present_ = false;
  bool reported_ = false, hosted_now_ = false;
  unsigned registration_ = 0;  // bumped for each attempt, so a late answer to an older one is dropped
};

}  // namespace shell::gtk
