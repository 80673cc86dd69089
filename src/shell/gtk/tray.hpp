#pragma once
// The tray icon. A StatusNotifierItem wherever a StatusNotifierWatcher runs (KDE, GNOME with
// its AppIndicator extension, waybar and most panels today); the XEmbed icon on an X display
// while there is none. Having neither is no failure: start-up goes on.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/input.hpp"
#include "shell/gtk/sni_item.hpp"
#include "shell/gtk/xembed_icon.hpp"
#include "shell/shell.hpp"
#include "shell/tray_clicks.hpp"

namespace shell::gtk {

class Tray {
 public:
  // `pointer`: where the pointer is, for hosts on Wayland, whose click points are their own
  // (relative to the panel, or 0,0); may be null.
  explicit Tray(platform::Pointer* pointer = nullptr) : pointer_(pointer) {}
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Main thread only. A second call replaces the first icon's options and handler.
  Result<void> create(const TrayOptions& options, std::function<void(const TrayEvent&)> handler);

 private:
  void on_sni_hosted(bool hosted);
  void on_sni_call(SniCall call, PhysicalPosition at);
  PhysicalPosition click_point(PhysicalPosition host_point) const;

  XembedIcon xembed_;
  std::unique_ptr<SniItem> sni_;
  std::unique_ptr<SniClicks> clicks_;
  std::function<void(const TrayEvent&)> handler_;
  platform::Pointer* pointer_;
};

}  // namespace shell::gtk
