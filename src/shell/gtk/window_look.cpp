/*
 * Sets the process's window identity and default icons, keeps each window's page background colour
 * in a small text file, and keeps a window's visual, view background and page corner flag matched
 * to whether the screen composites. PageBackgrounds reads the file once at construction and writes
 * it whole after each change. WindowSurface picks a visual and view background from one alpha
 * flag, injects a script that marks the page's corners round or square, and does both again when
 * compositing turns on or off. After each finished load or scale change it compares the page's own
 * width with the widget's and corrects the zoom.
 */
#include "shell/gtk/window_look.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

#include "util/image_codec.hpp"

namespace shell::gtk {
namespace {

// The decoded bytes are taken as tightly packed 8-bit RGBA (row stride w * 4, alpha on);
// undecodable images and sides over 4096 give null. g_bytes_new copies the pixels, so the decoded
// buffer may go.
GdkPixbuf* pixbuf_of(const std::vector<unsigned char>& png) {
  auto image = util::decode_image(std::span<const unsigned char>(png));
  if (!image || image->width > 4096 || image->height > 4096) return nullptr;
  const int w = static_cast<int>(image->width), h = static_cast<int>(image->height);
  GBytes* bytes = g_bytes_new(image->bytes.data(), image->bytes.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, w, h, w * 4);
  g_bytes_unref(bytes);
  return pixbuf;
}

}  // namespace

// The program name is the lowercased class, so "MyApp" gives the name "myapp" and the class
// "MyApp"; an empty class leaves both as they were.
void set_window_class(const std::string& wm_class) {
  if (wm_class.empty()) return;
  std::string name = wm_class;
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  g_set_prgname(name.c_str());
  gdk_set_program_class(wm_class.c_str());
}

void set_default_window_icons(const std::vector<std::vector<unsigned char>>& pngs) {
  std::vector<GdkPixbuf*> sources;
  for (const auto& png : pngs)
    if (GdkPixbuf* p = pixbuf_of(png)) sources.push_back(p);
  if (sources.empty()) return;
  // Sorting by width makes find_if yield the smallest source at least as wide as each size, and
  // the widest source is scaled up for larger sizes. With sources 32 and 256: size 32 only takes a
  // reference, while size 48 is scaled down from 256. A source counts as exact only if its height
  // matches too.
  std::ranges::sort(sources, {}, [](GdkPixbuf* p) { return gdk_pixbuf_get_width(p); });
  GList* list = nullptr;
  for (int size : kWindowIconSizes) {
    auto source = std::ranges::find_if(sources, [size](GdkPixbuf* p) { return gdk_pixbuf_get_width(p) >= size; });
    GdkPixbuf* from = source == sources.end() ? sources.back() : *source;
    GdkPixbuf* icon = gdk_pixbuf_get_width(from) == size && gdk_pixbuf_get_height(from) == size
                          ? GDK_PIXBUF(g_object_ref(from))
                          : gdk_pixbuf_scale_simple(from, size, size, GDK_INTERP_HYPER);
    // A size whose scaling returns null is left out of the list.
    if (icon) list = g_list_append(list, icon);
  }
  // The toolkit keeps its own references, so the list's and the sources' references are dropped
  // afterwards.
  gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
  for (GdkPixbuf* p : sources) g_object_unref(p);
}

// Only hex, rgb() and rgba() forms of at most 64 characters pass, so named colours are refused.
// The copy supplies the terminating NUL that the parser needs.
std::optional<GdkRGBA> parse_page_colour(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  if (!text.starts_with("#") && !text.starts_with("rgb(") && !text.starts_with("rgba(")) return std::nullopt;
  GdkRGBA colour;
  const std::string copy(text);
  if (!gdk_rgba_parse(&colour, copy.c_str())) return std::nullopt;
  colour.alpha = 1.0;  // the view's own background is never see-through on an opaque window
  return colour;
}

PageBackgrounds::PageBackgrounds(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
  if (!file_) return;
  std::ifstream in(*file_);
  std::string line;
  // Each line is a label, then the rest of the line as the colour. Only the first 16 lines are
  // read, invalid colours are dropped, and a repeated label keeps its last colour. A missing file
  // leaves the map empty.
  for (int n = 0; n < 16 && std::getline(in, line); ++n) {
    std::istringstream fields(line);
    std::string label, colour;
    if (fields >> label && std::getline(fields >> std::ws, colour) && parse_page_colour(colour))
      colours_[label] = colour;
  }
}

std::optional<GdkRGBA> PageBackgrounds::get(const std::string& label) const {
  auto it = colours_.find(label);
  // Stored strings passed the check when read or set, and they are parsed again on each get.
  return it == colours_.end() ? std::nullopt : parse_page_colour(it->second);
}

bool PageBackgrounds::set(const std::string& label, const std::string& colour) {
  // A space or newline in a label would break the one-line format the constructor reads. An
  // unchanged colour returns false and writes nothing.
  if (!parse_page_colour(colour) || label.empty() || label.find_first_of(" \n") != std::string::npos) return false;
  auto& kept = colours_[label];
  if (kept == colour) return false;
  kept = colour;
  save();
  return true;
}

void PageBackgrounds::save() const {
  if (!file_) return;
  // Written aside and renamed: a start never reads half a file.
  const auto part = std::filesystem::path(file_->string() + ".part");
  {
    std::ofstream out(part, std::ios::trunc);
    for (const auto& [label, colour] : colours_) out << label << ' ' << colour << '\n';
    // When the write fails, the existing file is left as it was.
    if (!out.flush()) return;
  }
  std::error_code ec;
  std::filesystem::rename(part, *file_, ec);
}

WindowSurface::WindowSurface(GtkWidget* window, WebKitWebView* view, WebKitUserContentManager* content,
                             std::optional<GdkRGBA> background)
    : window_(window), view_(view), content_(content), background_(background) {
  screen_ = gtk_widget_get_screen(window_);
  // Both apply_visual and tell_page read alpha_, so it is set first.
  alpha_ = screen_allows_alpha();
  apply_visual();
  tell_page(false);
  composited_handler_ = g_signal_connect(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
  load_handler_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  scale_handler_ = g_signal_connect_swapped(view_, "notify::scale-factor", G_CALLBACK(+[](WindowSurface* s) { s->fit_page(); }), this);
}

// Removing the script stops the content manager from injecting it into later loads.
WindowSurface::~WindowSurface() {
  if (composited_handler_) g_signal_handler_disconnect(screen_, composited_handler_);
  if (load_handler_) g_signal_handler_disconnect(view_, load_handler_);
  if (scale_handler_) g_signal_handler_disconnect(view_, scale_handler_);
  if (script_) {
    webkit_user_content_manager_remove_script(content_, script_);
    webkit_user_script_unref(script_);
  }
}

bool WindowSurface::screen_allows_alpha() const {
  return gdk_screen_is_composited(screen_) && gdk_screen_get_rgba_visual(screen_) != nullptr;
}

void WindowSurface::apply_visual() {
  GdkVisual* visual = alpha_ ? gdk_screen_get_rgba_visual(screen_) : gdk_screen_get_system_visual(screen_);
  gtk_widget_set_visual(window_, visual);
  // With an alpha channel the toolkit must not paint its opaque theme background under the page.
  gtk_widget_set_app_paintable(window_, alpha_);
  apply_view_background();
}

void WindowSurface::apply_view_background() {
  if (alpha_) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  } else if (background_) {
    webkit_web_view_set_background_color(view_, &*background_);
  } else {
    const GdkRGBA white{1, 1, 1, 1};
    webkit_web_view_set_background_color(view_, &white);
  }
}

void WindowSurface::set_page_background(const GdkRGBA& colour) {
  background_ = colour;
  apply_view_background();
}

// The user script sets the flag at the start of every later load. With now, it is also set on the
// page already shown, as after a compositing change.
void WindowSurface::tell_page(bool now) {
  const char* source = alpha_ ? "document.documentElement.dataset.corners = 'round';"
                              : "document.documentElement.dataset.corners = 'square';";
  if (script_) {
    webkit_user_content_manager_remove_script(content_, script_);
    webkit_user_script_unref(script_);
  }
  script_ = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script_);
  if (now) webkit_web_view_evaluate_javascript(view_, source, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WindowSurface::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<WindowSurface*>(self)->fit_page();
}

void WindowSurface::fit_page() {
  // The view is kept alive until the answer; a view that was never laid out has nothing to fit.
  if (gtk_widget_get_allocated_width(GTK_WIDGET(view_)) < 8) return;
  webkit_web_view_evaluate_javascript(view_, "window.visualViewport ? visualViewport.width : innerWidth", -1, nullptr, nullptr, nullptr, on_page_width,
                                      g_object_ref(view_));
}

void WindowSurface::on_page_width(GObject* object, GAsyncResult* result, gpointer) {
  auto* view = WEBKIT_WEB_VIEW(object);
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(view, result, nullptr);
  const double width = gtk_widget_get_allocated_width(GTK_WIDGET(view));
  if (value && jsc_value_is_number(value) && width >= 8) {
    // If the page reports 1280 CSS px in a 1024 px widget, the ratio is 1.25 and the zoom is
    // multiplied by it, so the page then spans 1024. Ratios outside 0.1 to 10 are ignored, and so
    // are those within 5 % of 1.
    const double ratio = jsc_value_to_double(value) / width;
    // A scrollbar or a rounding never comes near 5 %.
    if (ratio > 0.1 && ratio < 10 && std::abs(ratio - 1.0) > 0.05)
      webkit_web_view_set_zoom_level(view, webkit_web_view_get_zoom_level(view) * ratio);
  }
  if (value) g_object_unref(value);
  g_object_unref(view);
}

void WindowSurface::on_composited_changed(GdkScreen*, gpointer self) {
  auto* s = static_cast<WindowSurface*>(self);
  const bool alpha = s->screen_allows_alpha();
  // Nothing is redone when the alpha result is unchanged.
  if (alpha == s->alpha_) return;
  s->alpha_ = alpha;
  // A realized window keeps its visual: it is made anew with the other one.
  const bool realized = gtk_widget_get_realized(s->window_);
  const bool shown = gtk_widget_get_visible(s->window_);
  // The order is hide, unrealize, set the new visual, realize, show, then update the page's corner
  // flag.
  if (shown) gtk_widget_hide(s->window_);
  if (realized) gtk_widget_unrealize(s->window_);
  s->apply_visual();
  if (realized) gtk_widget_realize(s->window_);
  if (shown) gtk_widget_show(s->window_);
  s->tell_page(true);
}

}  // namespace shell::gtk
