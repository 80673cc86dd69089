#include "shell/gtk/tray.hpp"

#include <gdk/gdkx.h>

#include <cmath>

G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GtkStatusIcon is the XEmbed tray's only GTK 3 interface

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

TrayButton button_of(guint button) {
  switch (button) {
    case 1: return TrayButton::Left;
    case 3: return TrayButton::Right;
    default: return TrayButton::Middle;
  }
}

}  // namespace

Tray::~Tray() {
  if (icon_) g_object_unref(icon_);
}

Result<void> Tray::create(const TrayOptions& options, std::function<void(const TrayEvent&)> handler) {
  GdkPixbuf* image = nullptr;
  if (!options.icon_png.empty()) {
    std::string error;
    image = pixbuf_from_png(options.icon_png, error);
    if (!image) return util::err("the tray image cannot be read: " + error);
  }
  // The XEmbed tray exists only on X11; on other displays GtkStatusIcon fails at every call.
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    if (image) g_object_unref(image);
    return {};
  }
  if (!icon_) {
    icon_ = gtk_status_icon_new();
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button), this);
  }
  if (image) {
    gtk_status_icon_set_from_pixbuf(icon_, image);
    g_object_unref(image);
  }
  gtk_status_icon_set_tooltip_text(icon_, options.tooltip.c_str());
  gtk_status_icon_set_title(icon_, options.tooltip.c_str());
  gtk_status_icon_set_visible(icon_, TRUE);
  handler_ = std::move(handler);
  return {};
}

TrayEvent Tray::event_from(GdkEventButton* e) const {
  TrayEvent event;
  event.button = button_of(e->button);
  int scale = 1;
  GdkRectangle area{};
  GdkScreen* screen = nullptr;
  if (gtk_status_icon_get_geometry(icon_, &screen, &area, nullptr) && screen) {
    GdkDisplay* display = gdk_screen_get_display(screen);
    if (GdkMonitor* m = gdk_display_get_monitor_at_point(display, area.x, area.y))
      scale = std::max(1, gdk_monitor_get_scale_factor(m));
  }
  event.pointer = {static_cast<std::int32_t>(std::lround(e->x_root * scale)),
                   static_cast<std::int32_t>(std::lround(e->y_root * scale))};
  event.rect.position = {area.x * scale, area.y * scale};
  event.rect.size = {static_cast<std::uint32_t>(std::max(0, area.width * scale)),
                     static_cast<std::uint32_t>(std::max(0, area.height * scale))};
  return event;
}

gboolean Tray::on_button(GtkStatusIcon*, GdkEventButton* e, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  if (!tray->handler_) return FALSE;
  TrayEvent event = tray->event_from(e);
  switch (e->type) {
    case GDK_BUTTON_PRESS:
      event.kind = TrayEvent::Kind::Click;
      event.state = TrayButtonState::Down;
      break;
    case GDK_BUTTON_RELEASE:
      event.kind = TrayEvent::Kind::Click;
      event.state = TrayButtonState::Up;
      break;
    case GDK_2BUTTON_PRESS:
      event.kind = TrayEvent::Kind::DoubleClick;
      event.state = TrayButtonState::Down;
      break;
    default:
      return FALSE;
  }
  tray->handler_(event);
  return TRUE;
}

}  // namespace shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
