/*
 * Keeps a GtkStatusIcon that exists only while the icon is shown, together with an image reference
 * and tooltip that outlive it, so each new icon starts with the last content. Button presses and
 * releases from GTK become TrayEvents for the handler. The pointer and the icon's rectangle are
 * multiplied by the scale of the monitor under the icon. The release that ends a double or triple
 * click is swallowed.
 */
#include "shell/gtk/xembed_icon.hpp"

#include <algorithm>
#include <cmath>

G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // GtkStatusIcon is the XEmbed tray's only GTK 3 interface

namespace shell::gtk {
namespace {

// Button 1 is Left and 3 is Right; every other number, including extra buttons, is reported as
// Middle.
TrayButton button_of(guint button) {
  switch (button) {
    case 1: return TrayButton::Left;
    case 3: return TrayButton::Right;
    default: return TrayButton::Middle;
  }
}

}  // namespace

XembedIcon::~XembedIcon() {
  drop_icon();
  if (image_) g_object_unref(image_);
}

void XembedIcon::set_content(GdkPixbuf* image, const std::string& tooltip) {
  if (image) {
    // The new reference is taken before the old one is dropped, so passing the pixbuf already held
    // cannot free it in between.
    g_object_ref(image);
    if (image_) g_object_unref(image_);
    image_ = image;
  }
  tooltip_ = tooltip;
  // Without a live icon the content is only stored; make_icon applies it later.
  if (!icon_) return;
  if (image_) gtk_status_icon_set_from_pixbuf(icon_, image_);
  gtk_status_icon_set_tooltip_text(icon_, tooltip_.c_str());
  gtk_status_icon_set_title(icon_, tooltip_.c_str());
}

void XembedIcon::set_shown(bool shown) {
  shown_ = shown;
  if (shown && !icon_) make_icon();
  if (!shown) drop_icon();
}

void XembedIcon::make_icon() {
  icon_ = gtk_status_icon_new();
  // A new icon starts with no double click under way, so its first release is never swallowed.
  multi_click_button_ = 0;
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button), this);
  // A null image keeps image_, so this only pushes the stored image and tooltip onto the fresh
  // icon.
  set_content(nullptr, tooltip_);
  gtk_status_icon_set_visible(icon_, TRUE);
}

void XembedIcon::drop_icon() {
  if (!icon_) return;
  // Disconnecting first means no button callback can reach this object once the icon is gone.
  g_signal_handlers_disconnect_by_data(icon_, this);
  gtk_status_icon_set_visible(icon_, FALSE);
  g_object_unref(icon_);
  icon_ = nullptr;
}

TrayEvent XembedIcon::event_from(GdkEventButton* e) const {
  TrayEvent event;
  event.button = button_of(e->button);
  int scale = 1;
  GdkRectangle area{};
  GdkScreen* screen = nullptr;
  // While the icon is not embedded the geometry call can fail; the scale then stays 1 and the
  // rectangle stays zero.
  if (gtk_status_icon_get_geometry(icon_, &screen, &area, nullptr) && screen) {
    GdkDisplay* display = gdk_screen_get_display(screen);
    if (GdkMonitor* m = gdk_display_get_monitor_at_point(display, area.x, area.y))
      scale = std::max(1, gdk_monitor_get_scale_factor(m));
  }
  // With a scale of 2, for example, x_root 100.4 becomes 201.
  event.pointer = {static_cast<std::int32_t>(std::lround(e->x_root * scale)),
                   static_cast<std::int32_t>(std::lround(e->y_root * scale))};
  event.rect.position = {area.x * scale, area.y * scale};
  event.rect.size = {static_cast<std::uint32_t>(std::max(0, area.width * scale)),
                     static_cast<std::uint32_t>(std::max(0, area.height * scale))};
  return event;
}

// GDK reports a double click as press, release, press, double press, release. The release
// that ends a double (or triple) click is no click of its own: it would open the popover
// that the double click has just closed.
gboolean XembedIcon::on_button(GtkStatusIcon*, GdkEventButton* e, gpointer self) {
  auto* tray = static_cast<XembedIcon*>(self);
  // Without a handler, FALSE leaves the event to GTK.
  if (!tray->handler_) return FALSE;
  TrayEvent event = tray->event_from(e);
  switch (e->type) {
    case GDK_BUTTON_PRESS:
      event.kind = TrayEvent::Kind::Click;
      event.state = TrayButtonState::Down;
      break;
    case GDK_BUTTON_RELEASE:
      if (tray->multi_click_button_ == e->button) {
        tray->multi_click_button_ = 0;
        // TRUE swallows this release without calling the handler.
        return TRUE;
      }
      event.kind = TrayEvent::Kind::Click;
      event.state = TrayButtonState::Up;
      break;
    case GDK_2BUTTON_PRESS:
      tray->multi_click_button_ = e->button;
      event.kind = TrayEvent::Kind::DoubleClick;
      event.state = TrayButtonState::Down;
      break;
    case GDK_3BUTTON_PRESS:
      tray->multi_click_button_ = e->button;
      // A triple press only marks its button, so its closing release is swallowed too.
      return TRUE;
    default:
      return FALSE;
  }
  tray->handler_(event);
  return TRUE;
}

}  // namespace shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
