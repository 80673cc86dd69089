#pragma once
// The XEmbed tray icon: a GtkStatusIcon, which reports button events with the icon's
// geometry. Without a tray host the icon is simply not embedded; nothing fails. GTK docks it
// again in a tray host that restarts.
#include <gtk/gtk.h>

#include <functional>

#include "shell/shell.hpp"

namespace shell::gtk {

class XembedIcon {
 public:
  XembedIcon() = default;
  ~XembedIcon();
  XembedIcon(const XembedIcon&) = delete;
  XembedIcon& operator=(const XembedIcon&) = delete;

  // Main thread only. The image is kept (a reference is taken); null keeps the previous one.
  void set_content(GdkPixbuf* image, const std::string& tooltip);
  void set_handler(std::function<void(const TrayEvent&)> handler) { handler_ = std::move(handler); }
  // Shows the icon in a tray host (making it when needed) or takes it away.
  void set_shown(bool shown);

 private:
  void make_icon();
  void drop_icon();
  static gboolean on_button(GtkStatusIcon* icon, GdkEventButton* event, gpointer self);
  TrayEvent event_from(GdkEventButton* event) const;

  GtkStatusIcon* icon_ = nullptr;
  GdkPixbuf* image_ = nullptr;
  std::string tooltip_;
  bool shown_ = false;
  guint multi_click_button_ = 0;  // the button whose double or triple press is under way
  std::function<void(const TrayEvent&)> handler_;
};

}  // namespace shell::gtk
