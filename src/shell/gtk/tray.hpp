#pragma once
// The tray icon: a GtkStatusIcon (XEmbed tray), which reports clicks with the icon's
// geometry. Without a tray host the icon is simply not embedded; nothing fails.
#include <gtk/gtk.h>

#include <functional>

#include "shell/shell.hpp"

namespace shell::gtk {

class Tray {
 public:
  Tray() = default;
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Main thread only. A second call replaces the first icon's options and handler.
  Result<void> create(const TrayOptions& options, std::function<void(const TrayEvent&)> handler);

 private:
  static gboolean on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  TrayEvent event_from(GdkEventButton* event) const;

  GtkStatusIcon* icon_ = nullptr;
  std::function<void(const TrayEvent&)> handler_;
};

}  // namespace shell::gtk
