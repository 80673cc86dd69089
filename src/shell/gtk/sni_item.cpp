/*
 * Publishes a StatusNotifierItem tray icon on the session bus with GDBus. start fetches the bus
 * asynchronously. on_bus registers the item object, owns a per-process name and watches for the
 * StatusNotifierWatcher. Only when both the name is owned and the watcher is present does
 * register_with_watcher ask the watcher to take the item. registration_ is incremented on every
 * loss and on every new attempt, so a late reply to an earlier attempt is ignored. set_hosted
 * passes the result to the hosted_ callback, and on_method passes Activate, SecondaryActivate and
 * ContextMenu with their position to call_. Property reads are answered from what set_content
 * stored.
 */
#include "shell/gtk/sni_item.hpp"

#include <unistd.h>

#include <cstdio>

namespace shell::gtk {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// The object path reported as Menu. No menu object is registered at it here, and ItemIsMenu is
// false.
constexpr const char* kNoMenu = "/NO_DBUSMENU";
// The square sizes the icon is offered at; hosts pick the one that fits their panel.
constexpr int kPixmapSizes[] = {16, 22, 24, 32, 48, 64};

// Describes the one interface the object serves. on_get_property and on_method answer the property
// and method names declared here.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// Parsed once and kept for the life of the process. If parsing fails the result is null, and
// on_bus then reports the item as not hosted.
GDBusInterfaceInfo* interface_info() {
  static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return node ? g_dbus_node_info_lookup_interface(node, kItemInterface) : nullptr;
}

// One pixmap (width, height, ARGB32 pixels in network byte order) of the image at size x size.
GVariant* pixmap_of(GdkPixbuf* image, int size) {
  // Stretches the image to a size x size square whatever its aspect ratio. A failed scale leaves
  // this size out of the list.
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(image, size, size, GDK_INTERP_HYPER);
  if (!scaled) return nullptr;
  const int channels = gdk_pixbuf_get_n_channels(scaled);
  const int stride = gdk_pixbuf_get_rowstride(scaled);
  const bool alpha = gdk_pixbuf_get_has_alpha(scaled);
  const guchar* pixels = gdk_pixbuf_read_pixels(scaled);
  GByteArray* argb = g_byte_array_sized_new(static_cast<guint>(size * size * 4));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // The rowstride can exceed width times channels, so each row is addressed by the stride
      // rather than by the width.
      const guchar* p = pixels + y * stride + x * channels;
      // GdkPixbuf stores R,G,B(,A) bytes; writing them as A,R,G,B gives ARGB32 in network byte
      // order. For example, bytes 10,20,30,40 become 40,10,20,30, and without alpha the A byte is
      // 255, fully opaque.
      const guchar px[4] = {alpha ? p[3] : guchar(255), p[0], p[1], p[2]};
      g_byte_array_append(argb, px, 4);
    }
  }
  g_object_unref(scaled);
  GBytes* bytes = g_byte_array_free_to_bytes(argb);
  GVariant* data = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
  g_bytes_unref(bytes);
  // "@ay" takes the prepared byte-string variant as it is. The floating tuple is sunk when it is
  // added to the builder.
  return g_variant_new("(ii@ay)", size, size, data);
}

// Converts only 8-bit RGB images, the layout pixmap_of reads. A null image or any other format
// gives an empty array. ref_sink makes the result a held reference that the caller owns.
GVariant* pixmaps_of(GdkPixbuf* image) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (image && gdk_pixbuf_get_colorspace(image) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(image) == 8) {
    for (int size : kPixmapSizes)
      if (GVariant* one = pixmap_of(image, size)) g_variant_builder_add_value(&list, one);
  }
  return g_variant_ref_sink(g_variant_builder_end(&list));
}

// Returns a new floating empty array on each call, so that the reply or the tuple it goes into
// takes ownership of it.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Heap record of one RegisterStatusNotifierItem call: the item and the value of registration_ when
// the call was sent. on_registered compares the two to drop stale replies, then frees the record.
struct Registration {
  SniItem* item;
  unsigned serial;
};

}  // namespace

// Cancels before releasing anything else. A pending bus fetch or registration then completes with
// G_IO_ERROR_CANCELLED, and its callback leaves the destroyed item alone.
SniItem::~SniItem() {
  if (cancellable_) {
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
  }
  if (watch_id_) g_bus_unwatch_name(watch_id_);
  if (owner_id_) g_bus_unown_name(owner_id_);
  if (bus_ && object_id_) g_dbus_connection_unregister_object(bus_, object_id_);
  if (bus_) g_object_unref(bus_);
  if (pixmaps_) g_variant_unref(pixmaps_);
}

void SniItem::set_content(const Content& content) {
  id_ = content.id;
  title_ = content.title;
  icon_name_ = content.icon_name;
  // A content update without an image keeps the previous pixmaps. The first call always builds
  // them, as an empty array when there is no image.
  if (content.image || !pixmaps_) {
    if (pixmaps_) g_variant_unref(pixmaps_);
    pixmaps_ = pixmaps_of(content.image);
  }
  // Before the object is registered the content is only stored. After registration the three
  // signals tell hosts to read the title, icon and tooltip again.
  if (!bus_ || !object_id_) return;
  for (const char* signal : {"NewTitle", "NewIcon", "NewToolTip"})
    g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, signal, nullptr, nullptr);
}

void SniItem::start() {
  // A second call does nothing.
  if (started_) return;
  started_ = true;
  cancellable_ = g_cancellable_new();
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_, on_bus, this);
}

void SniItem::on_bus(GObject*, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    // Cancellation means the item is being destroyed, so self is not touched.
    if (!cancelled) static_cast<SniItem*>(self)->set_hosted(false);
    return;
  }
  auto* me = static_cast<SniItem*>(self);
  me->bus_ = bus;
  // There is no set-property handler, so every property is read-only.
  static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
  GDBusInterfaceInfo* info = interface_info();
  // The object is registered before the name is owned, so it already exists when the watcher
  // queries it. If there is no interface info or registration fails, nothing further is set up.
  me->object_id_ = info ? g_dbus_connection_register_object(bus, kItemPath, info, &vtable, me, nullptr, nullptr) : 0;
  if (!me->object_id_) {
    me->set_hosted(false);
    return;
  }
  // The name the item is known by: one instance runs per user, so "-1" is the only one.
  me->bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  // DO_NOT_QUEUE: if another connection owns the name, on_name_lost reports the item as not hosted
  // instead of waiting in line for the name.
  me->owner_id_ = g_bus_own_name_on_connection(bus, me->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                               on_name_acquired, on_name_lost, me, nullptr);
  me->watch_id_ = g_bus_watch_name_on_connection(bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 on_watcher_appeared, on_watcher_vanished, me, nullptr);
}

void SniItem::on_name_acquired(GDBusConnection*, const gchar*, gpointer self) {
  auto* me = static_cast<SniItem*>(self);
  me->name_owned_ = true;
  // Registration needs both the name and the watcher. Whichever of the two callbacks runs second
  // sends it.
  if (me->watcher_present_) me->register_with_watcher();
}

void SniItem::on_name_lost(GDBusConnection*, const gchar*, gpointer self) {
  auto* me = static_cast<SniItem*>(self);
  me->name_owned_ = false;
  // Incrementing the counter makes any registration reply still in flight stale, so it cannot
  // report the item as hosted after the loss.
  ++me->registration_;
  me->set_hosted(false);
}

void SniItem::on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
  auto* me = static_cast<SniItem*>(self);
  me->watcher_present_ = true;
  // Also runs when the watcher reappears after vanishing, and sends a new registration.
  if (me->name_owned_) me->register_with_watcher();
}

void SniItem::on_watcher_vanished(GDBusConnection*, const gchar*, gpointer self) {
  auto* me = static_cast<SniItem*>(self);
  me->watcher_present_ = false;
  ++me->registration_;
  me->set_hosted(false);
}

void SniItem::register_with_watcher() {
  // The pre-increment makes this attempt the current one, so a reply to any earlier attempt no
  // longer matches. The call times out after 5000 ms.
  auto* pending = new Registration{this, ++registration_};
  g_dbus_connection_call(bus_, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                         cancellable_, on_registered, pending);
}

void SniItem::on_registered(GObject* bus, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Registration*>(data);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  // Only the reply to the latest attempt counts. For example, a reply to attempt 3 that arrives
  // after the watcher vanished, when the counter is already 4, is dropped.
  if (!cancelled && pending->serial == pending->item->registration_) {
    if (!reply) std::fprintf(stderr, "[quorvel] the tray watcher refused the icon: %s\n", error->message);
    pending->item->set_hosted(reply != nullptr);
  }
  if (reply) g_variant_unref(reply);
  if (error) g_error_free(error);
  delete pending;
}

void SniItem::set_hosted(bool hosted) {
  // The first report always goes out, even when it says not hosted. After that, only changes are
  // reported. reported_ tells the first call apart from a repeat of hosted_now_'s initial value.
  if (reported_ && hosted_now_ == hosted) return;
  reported_ = true;
  hosted_now_ = hosted;
  if (hosted_) hosted_(hosted);
}

void SniItem::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  auto* me = static_cast<SniItem*>(self);
  const std::string name = method;
  // Answers at once with no value, since none of the four methods returns anything, and only then
  // acts. Scroll is acknowledged and ignored.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (name == "Scroll") return;
  gint32 x = 0, y = 0;
  // Activate, SecondaryActivate and ContextMenu all take two int32 coordinates.
  g_variant_get(parameters, "(ii)", &x, &y);
  // Any name that is neither Activate nor SecondaryActivate maps to ContextMenu. Only four methods
  // are declared, and Scroll has already returned.
  const SniCall call = name == "Activate"            ? SniCall::Activate
                       : name == "SecondaryActivate" ? SniCall::SecondaryActivate
                                                     : SniCall::ContextMenu;
  if (me->call_) me->call_(call, PhysicalPosition{x, y});
}

GVariant* SniItem::on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError** error, gpointer self) {
  auto* me = static_cast<SniItem*>(self);
  const std::string p = property;
  // Category, Status and WindowId are fixed values; Id, Title and IconName come from the stored
  // content.
  if (p == "Category") return g_variant_new_string("ApplicationStatus");
  if (p == "Id") return g_variant_new_string(me->id_.c_str());
  if (p == "Title") return g_variant_new_string(me->title_.c_str());
  if (p == "Status") return g_variant_new_string("Active");
  if (p == "WindowId") return g_variant_new_int32(0);
  if (p == "IconName") return g_variant_new_string(me->icon_name_.c_str());
  // Returns a new reference to the stored pixmaps, because GDBus consumes the value returned.
  // Before any content has been set, it returns a fresh empty array.
  if (p == "IconPixmap") return me->pixmaps_ ? g_variant_ref(me->pixmaps_) : empty_pixmaps();
  if (p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName") return g_variant_new_string("");
  if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
  if (p == "ToolTip")
    return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), me->title_.c_str(), "");
  if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (p == "Menu") return g_variant_new_object_path(kNoMenu);
  // Any other property name is answered with an UNKNOWN_PROPERTY error.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace shell::gtk
