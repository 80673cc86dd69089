/*
 * Wraps one GTK toplevel that holds a WebKit view showing an app page, and turns GTK and WebKit
 * signals into window events, page messages and link callbacks. The constructor builds the window,
 * a content manager with the `quorvel` message handler, the view from WebHost and the
 * WindowSurface, then connects the signals. Most operations are lambdas run through
 * MainThread::call, so they act on GTK on the main thread. The page loads lazily: load_page()
 * starts it once, and scripts sent before the first commit wait in held_scripts_ until
 * on_load_changed runs them in order. Close requests only hide a window; it is destroyed only by
 * the destructor.
 */
#include "shell/gtk/gtk_window.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <cmath>
#include <cstdio>
#include <tuple>

#include "shell/bridge.hpp"
#include "shell/gtk/floating.hpp"
#include "shell/gtk/frame_edges.hpp"
#include "shell/gtk/layer_panel.hpp"
#include "shell/gtk/main_thread.hpp"

namespace shell::gtk {
namespace {

// The name registered with the content manager; the "script-message-received::quorvel" signal
// connected in connect_signals must carry the same name, or page messages never reach on_message.
constexpr const char* kHandler = "quorvel";

// std::lround rounds halves away from zero: 2.5 gives 3, -2.5 gives -3, 2.4 gives 2.
int round_half_away(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// start_uri_ puts the origin and the configured path together with exactly one slash between them:
// "index.html" and "/index.html" both give kAppOrigin + "/index.html".
GtkShellWindow::GtkShellWindow(const WindowConfig& config, WebHost& web, Callbacks callbacks, bool load_later,
                               std::optional<GdkRGBA> background)
    : config_(config),
      start_uri_(std::string(kAppOrigin) + (config.url.starts_with("/") ? "" : "/") + config.url),
      callbacks_(std::move(callbacks)),
      focus_report_([this](bool in) {
        // Each focus change that focus_report_ passes on becomes a Focused or Unfocused event for
        // the event callback, if one is set.
        WindowEvent event{in ? WindowEventKind::Focused : WindowEventKind::Unfocused};
        if (callbacks_.event) callbacks_.event(*this, event);
      }) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Sinks the floating reference so this object owns one: the destructor's gtk_widget_destroy is
  // followed by a g_object_unref that drops it.
  g_object_ref_sink(window_);
  auto* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, config.title.c_str());
  gtk_window_set_decorated(w, config.decorations);
  gtk_window_set_resizable(w, config.resizable);
  gtk_window_set_keep_above(w, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar);
  // One setting drives both hints: a window kept off the taskbar is kept off the pager too.
  gtk_window_set_skip_pager_hint(w, config.skip_taskbar);
  gtk_window_set_focus_on_map(w, config.focus);
  gtk_window_set_accept_focus(w, config.focusable);
  if (config.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  // When this yields a panel, moves go through move_layer_panel and keyboard focus through
  // hold_layer_keyboard instead of the plain window calls.
  layer_panel_ = make_layer_panel(w, config);
  // The page draws its own window controls: on Wayland the compositor is told so each time the
  // window's surface is made (at every map), or it may draw a title bar of its own over them.
  if (!config.decorations && !layer_panel_ && GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(window_))) {
    // Connected after the default handler so the GdkWindow exists; the unary plus turns the
    // capture-less lambda into a plain function pointer for G_CALLBACK.
    g_signal_connect_after(window_, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                             if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_wayland_window_announce_csd(gdk);
                           }),
                           nullptr);
  }
  // Minimum-size hints are set only when some minimum is positive; a minimum of 399.5 becomes 400
  // pixels.
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = round_half_away(config.min_width);
    hints.min_height = round_half_away(config.min_height);
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  // Owned here and released in the destructor.
  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content_, kHandler);
  view_ = web.create_view(content_, config.label);
  surface_ = std::make_unique<WindowSurface>(window_, view_, content_, background);
  // Signals are connected before the first load so the load-changed commit that releases held
  // scripts is never missed.
  connect_signals();
  // The web process starts with the first load and takes longest of all to be ready: the
  // request goes out before the window is put together.
  if (!load_later) load_page();
  // The view joins the window only after the load request has gone out.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  resize_to(config.width, config.height);
  if (config.resizable) {
    open_floating_at_size(w, round_half_away(config.width), round_half_away(config.height),
                          round_half_away(config.min_width), round_half_away(config.min_height));
  }

  gtk_widget_show(GTK_WIDGET(view_));
  // Realizing without showing gives a hidden window its GdkWindow, so focus and property calls
  // have something to act on.
  gtk_widget_realize(window_);  // hidden windows exist and run their pages
  if (config.visible) gtk_widget_show(window_);
}

// Idempotent: show(), present() and run_script() each call it, and only the first call issues the
// request.
void GtkShellWindow::load_page() {
  if (load_started_) return;
  load_started_ = true;
  webkit_web_view_load_uri(view_, start_uri_.c_str());
}

// surface_ goes first, while the window, view and content manager it was built with still exist;
// then the window is destroyed and the reference sunk in the constructor dropped.
GtkShellWindow::~GtkShellWindow() {
  surface_.reset();
  if (window_) {
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
  if (content_) g_object_unref(content_);
}

// Every handler gets this object as its data.
void GtkShellWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);
  // Pointer motion is watched only for resizable undecorated windows, whose page area carries the
  // resize band.
  if (config_.resizable && !config_.decorations) {
    gtk_widget_add_events(GTK_WIDGET(view_), GDK_POINTER_MOTION_MASK);
    g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_crashed), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  // window.open and friends never make windows.
  g_signal_connect(view_, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     // Returning no view makes WebKit open nothing.
                     return nullptr;
                   }),
                   nullptr);
  g_signal_connect(content_, "script-message-received::quorvel", G_CALLBACK(on_message), this);
}

void GtkShellWindow::resize_to(double width, double height) {
  // Sizes are rounded and kept at least 1: a width of 0.4 rounds to 0 and is raised to 1.
  const int w = std::max(1, round_half_away(width)), h = std::max(1, round_half_away(height));
  // A window the user may not resize keeps exactly the size asked for.
  if (!config_.resizable) gtk_widget_set_size_request(GTK_WIDGET(view_), w, h);
  // The default size covers the first map; gtk_window_resize covers a window that is already
  // mapped.
  gtk_window_set_default_size(GTK_WINDOW(window_), w, h);
  gtk_window_resize(GTK_WINDOW(window_), w, h);
}

void GtkShellWindow::move_to(int x, int y) {
  // Remembered so outer_position() reports where the window was sent until a configure event shows
  // it arrived there.
  requested_position_ = {x, y};
  if (layer_panel_) {
    move_layer_panel(GTK_WINDOW(window_), x, y);
  } else {
    gtk_window_move(GTK_WINDOW(window_), x, y);
  }
}

guint32 GtkShellWindow::user_time() const {
  // With no event being handled GTK returns GDK_CURRENT_TIME; on X11 the display's last user time
  // is used instead, elsewhere the value is returned as it is.
  guint32 t = gtk_get_current_event_time();
  if (t == GDK_CURRENT_TIME) {
    GdkDisplay* display = gtk_widget_get_display(window_);
    if (GDK_IS_X11_DISPLAY(display)) t = gdk_x11_display_get_user_time(display);
  }
  return t;
}

// ---- operations -------------------------------------------------------------------------

Result<bool> GtkShellWindow::is_visible() {
  // The lambda runs on the main thread and its Result is what the caller gets, as for the other
  // operations built on MainThread::call.
  return MainThread::call([this]() -> Result<bool> { return gtk_widget_get_visible(window_) != 0; });
}

Result<bool> GtkShellWindow::is_focused() {
  return MainThread::call([this]() -> Result<bool> { return gtk_window_is_active(GTK_WINDOW(window_)) != 0; });
}

Result<void> GtkShellWindow::show() {
  return MainThread::call([this]() -> Result<void> {
    // Showing starts a held-back page, cancels any pending activation wait and, for a layer panel,
    // takes the keyboard before the window maps.
    load_page();
    activation_.cancel();
    if (layer_panel_) keyboard_held_ = hold_layer_keyboard(GTK_WINDOW(window_), config_, true);
    gtk_widget_show(window_);
    return {};
  });
}

Result<void> GtkShellWindow::hide() {
  return MainThread::call([this]() -> Result<void> {
    // The hide waits for activation_ to settle; show() and present() cancel that wait before they
    // show the window.
    activation_.when_settled([this] { hide_now(); });
    return {};
  });
}

void GtkShellWindow::hide_now() {
  gtk_widget_hide(window_);
  if (layer_panel_) keyboard_held_ = hold_layer_keyboard(GTK_WINDOW(window_), config_, false);
}

void GtkShellWindow::request_focus(guint32 event_time) {
  GdkWindow* gdk = gtk_widget_get_window(window_);
  // An exclusive layer surface has the keyboard already; an activation would only race its unmap.
  if (!gdk || keyboard_held_) return;
  gdk_window_focus(gdk, event_time);
  // Records the request so a later when_settled can wait on it.
  activation_.requested(gtk_widget_get_display(window_));
}

Result<void> GtkShellWindow::set_focus() { return set_focus_at(0); }

Result<void> GtkShellWindow::set_focus_at(std::uint32_t event_time) {
  return MainThread::call([this, event_time]() -> Result<void> {
    // A window configured as not focusable, or one not shown, answers with an error rather than a
    // silent no-op.
    if (!config_.focusable) return util::err("window " + config_.label + " does not take the focus");
    GdkWindow* gdk = gtk_widget_get_window(window_);
    if (!gdk || !gtk_widget_get_visible(window_)) return util::err("window " + config_.label + " is not shown");
    // An event time of 0 means none was given, and the current user time is used.
    request_focus(event_time ? event_time : user_time());
    return {};
  });
}

void GtkShellWindow::set_page_background(const GdkRGBA& colour) { surface_->set_page_background(colour); }

void GtkShellWindow::present() {
  load_page();
  activation_.cancel();
  gtk_widget_show(window_);
  gtk_window_present_with_time(GTK_WINDOW(window_), user_time());
  // Presents and then asks for focus, each with the current user time.
  request_focus(user_time());
}

// Reads the window's _NET_WM_STATE atoms by name; without a GdkWindow, or when the property cannot
// be read, the list is empty.
std::vector<std::string> GtkShellWindow::wm_state() const {
  std::vector<std::string> out;
  GdkWindow* gdk = gtk_widget_get_window(window_);
  if (!gdk) return out;
  GdkAtom type;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_WM_STATE"),
                       gdk_atom_intern_static_string("ATOM"), 0, 1024, FALSE, &type, &format, &length,
                       &data) && data) {
    auto* atoms = reinterpret_cast<GdkAtom*>(data);
    // length is in bytes: 16 bytes of 8-byte atoms give 2 names.
    for (gint i = 0; i < length / gint(sizeof(GdkAtom)); ++i) {
      gchar* name = gdk_atom_name(atoms[i]);
      out.emplace_back(name);
      g_free(name);
    }
  }
  g_free(data);
  return out;
}

Result<void> GtkShellWindow::set_ignore_cursor_events(bool ignore) {
  return MainThread::call([this, ignore]() -> Result<void> {
    if (ignore) {
      // An empty input region lets every pointer event pass through the window; a null region
      // restores the normal shape.
      cairo_region_t* empty = cairo_region_create();
      gtk_widget_input_shape_combine_region(window_, empty);
      cairo_region_destroy(empty);
    } else {
      gtk_widget_input_shape_combine_region(window_, nullptr);
    }
    return {};
  });
}

Result<void> GtkShellWindow::center() {
  return MainThread::call([this]() -> Result<void> {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkWindow* gdk = gtk_widget_get_window(window_);
    // The monitor is the window's own, else the primary, else the first listed; with none at all
    // the call fails.
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return util::err("no display to centre on");
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    // Work area x 0 and width 1920 with an 800-pixel window gives x = 0 + (1920 - 800) / 2 = 560.
    move_to(area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
    return {};
  });
}

Result<void> GtkShellWindow::set_always_on_top(bool on) {
  return MainThread::call([this, on]() -> Result<void> {
    gtk_window_set_keep_above(GTK_WINDOW(window_), on);
    return {};
  });
}

Result<void> GtkShellWindow::set_size(LogicalSize size) {
  // Non-finite sizes are refused on the calling thread, before anything is posted.
  if (!std::isfinite(size.width) || !std::isfinite(size.height)) return util::err("invalid window size");
  return MainThread::call([this, size]() -> Result<void> {
    resize_to(size.width, size.height);
    return {};
  });
}

Result<void> GtkShellWindow::set_position(PhysicalPosition pos) {
  return MainThread::call([this, pos]() -> Result<void> {
    // A layer panel converts through its own output, since each output has its own scale.
    if (layer_panel_) {  // each output has its own scale
      const LogicalPosition at = layer_logical_position(GTK_WINDOW(window_), pos);
      move_to(round_half_away(at.x), round_half_away(at.y));
      return {};
    }
    // Physical (1500, 900) at scale 2 moves to logical (750, 450); a scale below 1 is treated as
    // 1.
    const double scale = std::max(1, gtk_widget_get_scale_factor(window_));
    move_to(round_half_away(pos.x / scale), round_half_away(pos.y / scale));
    return {};
  });
}

Result<void> GtkShellWindow::set_position(LogicalPosition pos) {
  if (!std::isfinite(pos.x) || !std::isfinite(pos.y)) return util::err("invalid window position");
  return MainThread::call([this, pos]() -> Result<void> {
    move_to(round_half_away(pos.x), round_half_away(pos.y));
    return {};
  });
}

Result<double> GtkShellWindow::scale_factor() {
  return MainThread::call([this]() -> Result<double> { return double(std::max(1, gtk_widget_get_scale_factor(window_))); });
}

Result<PhysicalSize> GtkShellWindow::outer_size() {
  return MainThread::call([this]() -> Result<PhysicalSize> {
    // Logical size times the integer scale: 800 by 600 at scale 2 reports 1600 by 1200; a negative
    // size reports 0.
    const int scale = std::max(1, gtk_widget_get_scale_factor(window_));
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, w * scale)),
                        static_cast<std::uint32_t>(std::max(0, h * scale))};
  });
}

Result<PhysicalPosition> GtkShellWindow::outer_position() {
  return MainThread::call([this]() -> Result<PhysicalPosition> {
    const int scale = std::max(1, gtk_widget_get_scale_factor(window_));
    int x = 0, y = 0;
    // While a requested position is pending it is reported instead of the position GTK knows,
    // multiplied by the scale like the size.
    if (requested_position_) {
      std::tie(x, y) = *requested_position_;
    } else {
      gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    }
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result<void> GtkShellWindow::apply_panel_style(const PanelStyle& style) {
  // Undecorated windows: shadow and title buttons are the pages' and the compositor's.
  return MainThread::call([this, style]() -> Result<void> {
    auto* w = GTK_WINDOW(window_);
    gtk_window_set_keep_above(w, style.keep_above);
    // Sticking puts the window on every workspace; unsticking undoes it.
    if (style.all_workspaces) gtk_window_stick(w);
    else gtk_window_unstick(w);
    gtk_window_set_skip_taskbar_hint(w, style.skip_taskbar);
    gtk_window_set_skip_pager_hint(w, style.skip_pager);
    return {};
  });
}

Result<void> GtkShellWindow::eval(const std::string& script) {
  return MainThread::call([this, &script]() -> Result<void> {
    run_script(script);
    return {};
  });
}

// Before the page has committed, the script starts the page and waits in order; afterwards it is
// evaluated with no callback, so its result is discarded.
void GtkShellWindow::run_script(const std::string& script) {
  if (!committed_) {
    load_page();
    held_scripts_.push_back(script);
    return;
  }
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// done is called exactly once: at once when no page has committed, otherwise when the storage
// barrier script answers.
void GtkShellWindow::settle_page(std::function<void()> done) {
  if (!committed_) {
    done();
    return;
  }
  // The page's local-storage writes travel to the engine's storage process on the same
  // connection and work queue as its IndexedDB requests: once one of those is answered, every
  // write made before it has reached the storage process.
  static constexpr char kStorageBarrier[] =
      "if (self.indexedDB && indexedDB.databases) await indexedDB.databases().catch(() => null); return 0;";
  // The callback lives on the heap across the async call and is deleted in the completion handler
  // after it runs, whether the script succeeded or failed.
  auto* heap = new std::function<void()>(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view_, kStorageBarrier, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* callback = static_cast<std::function<void()>*>(data);
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
          g_object_unref(value);
        (*callback)();
        delete callback;
      },
      heap);
}

Result<void> GtkShellWindow::minimize() {
  return MainThread::call([this]() -> Result<void> {
    gtk_window_iconify(GTK_WINDOW(window_));
    return {};
  });
}

Result<void> GtkShellWindow::maximize() {
  return MainThread::call([this]() -> Result<void> {
    gtk_window_maximize(GTK_WINDOW(window_));
    return {};
  });
}

Result<void> GtkShellWindow::unmaximize() {
  return MainThread::call([this]() -> Result<void> {
    gtk_window_unmaximize(GTK_WINDOW(window_));
    return {};
  });
}

Result<bool> GtkShellWindow::is_maximized() {
  return MainThread::call([this]() -> Result<bool> { return gtk_window_is_maximized(GTK_WINDOW(window_)) != 0; });
}

Result<void> GtkShellWindow::close() {
  return MainThread::call([this]() -> Result<void> {
    // Mirrors on_delete, so a close asked for by code and one asked for by the window manager both
    // let the event handler set prevent_close.
    WindowEvent event{WindowEventKind::CloseRequested};
    if (callbacks_.event) callbacks_.event(*this, event);
    if (!event.prevent_close) activation_.when_settled([this] { hide_now(); });  // hidden, never destroyed
    return {};
  });
}

Result<void> GtkShellWindow::start_dragging() {
  return MainThread::call([this]() -> Result<void> {
    // Only while the button that started it is still held; a drag begun after the release
    // would stick to the pointer.
    if (!press_.down) return {};
    // Cleared because the window manager, not a requested move, decides the final position.
    requested_position_.reset();  // the user places it now
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_.button),
                               round_half_away(press_.x_root), round_half_away(press_.y_root),
                               press_.time);
    // Cleared so a second call for the same press starts no second drag.
    press_.down = false;
    return {};
  });
}

void GtkShellWindow::deliver(const std::string& text) {
  // Messages for a page that has not started loading are dropped; a page without
  // window.__quorvelBridge drops them too.
  if (!load_started_) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "message", g_variant_new_string(text.c_str()));
  // Owned here: handed over floating, the arguments were never freed, so every message
  // stayed in this process (measured: +2.7 MiB for each image data URL sent to a page).
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
  webkit_web_view_call_async_javascript_function(
      view_, "if (window.__quorvelBridge) window.__quorvelBridge.receive(message);", -1,
      arguments, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_variant_unref(arguments);
}

// ---- signals ----------------------------------------------------------------------------

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  WindowEvent event{WindowEventKind::CloseRequested};
  if (w->callbacks_.event) w->callbacks_.event(*w, event);
  if (!event.prevent_close) w->activation_.when_settled([w] { w->hide_now(); });
  // TRUE stops GTK's default handling, which would destroy the window.
  return TRUE;
}

gboolean GtkShellWindow::on_focus(GtkWidget*, GdkEventFocus* focus, gpointer self) {
  auto& report = static_cast<GtkShellWindow*>(self)->focus_report_;
  if (focus->in) report.focus_in();
  else report.focus_out();
  // FALSE lets GTK go on with its own focus handling.
  return FALSE;
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure* e, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  const GdkRectangle now{e->x, e->y, e->width, e->height};
  // last_frame_ starts empty, so the first configure event reports both Resized and Moved.
  const auto before = w->last_frame_;
  w->last_frame_ = now;
  if (w->requested_position_ && gtk_widget_get_mapped(w->window_)) {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w->window_), &x, &y);
    // move_to(100, 50) followed by a mapped window at (100, 50) clears the request; a window
    // placed elsewhere keeps reporting (100, 50).
    if (std::pair{x, y} == *w->requested_position_) w->requested_position_.reset();
  }
  if (!before || before->width != now.width || before->height != now.height) {
    WindowEvent event{WindowEventKind::Resized};
    if (w->callbacks_.event) w->callbacks_.event(*w, event);
  }
  if (!before || before->x != now.x || before->y != now.y) {
    WindowEvent event{WindowEventKind::Moved};
    if (w->callbacks_.event) w->callbacks_.event(*w, event);
  }
  return FALSE;
}

std::optional<GdkWindowEdge> GtkShellWindow::resize_edge(double x, double y) const {
  // Only resizable, undecorated, unmaximized windows have a resize band; edge_at measures it
  // against the view's allocated size.
  if (!config_.resizable || config_.decorations || gtk_window_is_maximized(GTK_WINDOW(window_))) return std::nullopt;
  return edge_at(x, y, gtk_widget_get_allocated_width(GTK_WIDGET(view_)),
                 gtk_widget_get_allocated_height(GTK_WIDGET(view_)));
}

gboolean GtkShellWindow::on_motion(GtkWidget* view, GdkEventMotion* e, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // While button 1 is held no edge is looked for, so a drag in progress never changes the pointer.
  const auto edge = (e->state & GDK_BUTTON1_MASK) ? std::nullopt : w->resize_edge(e->x, e->y);
  GdkWindow* window = gtk_widget_get_window(view);
  // With the edge unchanged nothing is redrawn; TRUE still keeps motion over the band from the
  // page.
  if (!window || edge == w->shown_edge_) return edge ? TRUE : FALSE;
  w->shown_edge_ = edge;
  // Over the band the edge's pointer is shown and the page sees no motion; back inside, the
  // arrow until the page sets its own again.
  GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), edge ? edge_cursor(*edge) : "default");
  gdk_window_set_cursor(window, cursor);
  // The cursor may be null when the theme has no such name; then only the unref is skipped.
  if (cursor) g_object_unref(cursor);
  return edge ? TRUE : FALSE;
}

gboolean GtkShellWindow::on_button(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // A left press on the band hands the resize to the window manager.
  if (e->type == GDK_BUTTON_PRESS && e->button == 1) {
    if (const auto edge = w->resize_edge(e->x, e->y)) {
      gtk_window_begin_resize_drag(GTK_WINDOW(w->window_), *edge, static_cast<gint>(e->button),
                                   static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time);
      return TRUE;  // the window manager resizes; the page never sees this press
    }
  }
  if (e->type == GDK_BUTTON_PRESS) {
    // The last press is kept for start_dragging(); only the release of that same button ends it.
    w->press_ = {e->button, e->x_root, e->y_root, e->time, true};
  } else if (e->type == GDK_BUTTON_RELEASE && e->button == w->press_.button) {
    w->press_.down = false;
  }
  return FALSE;  // the page gets the event as well
}

gboolean GtkShellWindow::on_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
  static_cast<GtkShellWindow*>(self)->decide_policy(decision, type);
  // TRUE tells WebKit the decision is taken here; decide_policy uses or ignores every one.
  return TRUE;
}

void GtkShellWindow::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // Responses the engine cannot display, such as downloads, are ignored rather than saved.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response)) webkit_policy_decision_use(decision);
    else webkit_policy_decision_ignore(decision);
    return;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;

  // Our own pages may load in place; nothing else ever loads into a window.
  if (!new_window && is_app_uri(uri)) {
    // Only app pages opened in place are allowed; any other request is refused below.
    webkit_policy_decision_use(decision);
    return;
  }
  webkit_policy_decision_ignore(decision);
  // Only link clicks go further; redirects, form posts and script navigations are refused
  // silently.
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return;
  const guint mods = webkit_navigation_action_get_modifiers(action);
  LinkClick click{uri,
                  webkit_navigation_action_get_mouse_button(action),
                  new_window,
                  (mods & GDK_CONTROL_MASK) != 0,
                  (mods & GDK_SHIFT_MASK) != 0,
                  (mods & GDK_MOD1_MASK) != 0,
                  (mods & (GDK_SUPER_MASK | GDK_MOD4_MASK | GDK_META_MASK)) != 0};
  // opener_takes_link decides from button and modifiers whether the refused link goes to the
  // open_link callback.
  if (opener_takes_link(click) && callbacks_.open_link) callbacks_.open_link(*this, uri);
}

void GtkShellWindow::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // Only pages of the embedded front end reach the bridge.
  const char* page = webkit_web_view_get_uri(w->view_);
  // The check is on the URI the view shows now, so a page that navigated away is not served.
  if (!page || !is_app_uri(page)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Strings are passed as they are; any other value as compact JSON, so an object {a: 1} arrives
  // as {"a":1}.
  char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0);
  if (!text) return;
  std::string message(text);
  g_free(text);
  if (w->callbacks_.message) w->callbacks_.message(*w, std::move(message));
}

void GtkShellWindow::on_crashed(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // Every end is logged; a page ended by the API, or one that never started loading, is not
  // reloaded.
  std::fprintf(stderr, "[quorvel] web process of window %s ended (%d); reloading\n", w->config_.label.c_str(),
               static_cast<int>(reason));
  // A page held back at start has nothing to reload: it loads when load_page() runs.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API && w->load_started_)
    webkit_web_view_load_uri(w->view_, w->start_uri_.c_str());
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  // Only the first commit counts: committed_ is never reset, so reloads after a crash run scripts
  // at once.
  if (event != WEBKIT_LOAD_COMMITTED || w->committed_) return;
  w->committed_ = true;
  // With committed_ now set, run_script evaluates each held script immediately, in the order they
  // were sent.
  auto scripts = std::move(w->held_scripts_);
  w->held_scripts_.clear();
  for (const auto& script : scripts) w->run_script(script);
}

}  // namespace shell::gtk
