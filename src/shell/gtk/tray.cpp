#include "shell/gtk/tray.hpp"

#include <gdk/gdkx.h>

#include <cmath>

namespace shell::gtk {
namespace {

GdkPixbuf* pixbuf_from_png(const std::vector<unsigned char>& png, std::string& error) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* e = nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), &e) && gdk_pixbuf_loader_close(loader, &e)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  if (e) {
    error = e->message;
    g_error_free(e);
  }
  g_object_unref(loader);
  return pixbuf;
}

// The installed icon's name when the icon theme has it; hosts that get a name they cannot
// find show a "missing" image instead of the pixmaps.
std::string installed_icon(const std::string& name) {
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  return !name.empty() && theme && gtk_icon_theme_has_icon(theme, name.c_str()) ? name : std::string();
}

std::chrono::milliseconds double_click_time() {
  gint ms = 400;
  if (GtkSettings* settings = gtk_settings_get_default()) g_object_get(settings, "gtk-double-click-time", &ms, nullptr);
  return std::chrono::milliseconds(ms > 0 ? ms : 400);
}

bool on_x11() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

}  // namespace

Result<void> Tray::create(const TrayOptions& options, std::function<void(const TrayEvent&)> handler) {
  GdkPixbuf* image = nullptr;
  if (!options.icon_png.empty()) {
    std::string error;
    image = pixbuf_from_png(options.icon_png, error);
    if (!image) return util::err("the tray image cannot be read: " + error);
  }
  handler_ = std::move(handler);
  if (!clicks_) clicks_ = std::make_unique<SniClicks>(double_click_time());
  xembed_.set_handler([this](const TrayEvent& e) {
    if (handler_) handler_(e);
  });
  xembed_.set_content(image, options.tooltip);
  if (!sni_) {
    sni_ = std::make_unique<SniItem>([this](bool hosted) { on_sni_hosted(hosted); },
                                     [this](SniCall call, PhysicalPosition at) { on_sni_call(call, at); });
  }
  sni_->set_content({options.app_id, options.tooltip, installed_icon(options.app_id), image});
  if (image) g_object_unref(image);
  sni_->start();
  return {};
}

// The XEmbed icon stands in while no watcher has the item, and only on an X display.
void Tray::on_sni_hosted(bool hosted) { xembed_.set_shown(!hosted && on_x11()); }

// On X the host's point is global. A Wayland host knows no global point; the pointer, which
// just clicked the icon, is there.
PhysicalPosition Tray::click_point(PhysicalPosition host_point) const {
  if (on_x11() || pointer_ == nullptr) return host_point;
  auto p = pointer_->physical_position();
  if (!p) return host_point;
  return {static_cast<std::int32_t>(std::lround(p->x)), static_cast<std::int32_t>(std::lround(p->y))};
}

void Tray::on_sni_call(SniCall call, PhysicalPosition at) {
  auto event = clicks_->on_call(call, click_point(at), SniClicks::Clock::now());
  if (event && handler_) handler_(*event);
}

}  // namespace shell::gtk
