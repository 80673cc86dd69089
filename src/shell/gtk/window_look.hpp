#pragma once
// How the windows meet the desktop beyond their pages: the program's icon and window class
// for window managers and task bars, and each window's surface: see-through with the pages'
// rounded corners where a compositing manager runs, square and opaque in the page's own
// background colour where none does. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::gtk {

// The sizes of the icon every window carries in _NET_WM_ICON.
inline constexpr int kWindowIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Before the display is opened: WM_CLASS of every window is (lower-case `wm_class`,
// `wm_class`), whatever the program file is called.
void set_window_class(const std::string& wm_class);

// Before the first window is realized: the icon of every window at kWindowIconSizes, each
// scaled down from the smallest of `pngs` that is at least that large (or the largest).
// PNGs that do not decode are passed over.
void set_default_window_icons(const std::vector<std::vector<unsigned char>>& pngs);

// A colour a page gave for its background ("#rrggbb", "rgb(...)", "rgba(...)"), or none.
std::optional<GdkRGBA> parse_page_colour(std::string_view text);

// The pages' background colours by window label, kept in a file so that the next start paints
// them from the first frame.
class PageBackgrounds {
 public:
  // `file`: where they are kept (none: in memory only). A missing or damaged file is empty.
  explicit PageBackgrounds(std::optional<std::filesystem::path> file);
  std::optional<GdkRGBA> get(const std::string& label) const;
  // Keeps a colour the page reported; false when it is no colour or nothing changed.
  bool set(const std::string& label, const std::string& colour);

 private:
  void save() const;
  std::optional<std::filesystem::path> file_;
  std::map<std::string, std::string> colours_;
};

// One window's surface. The page learns the decision from its root element's
// `data-corners` ("round" or "square"), set before any of its scripts run.
class WindowSurface {
 public:
  // Before `window` is realized. `background`: the page's last known colour, if any.
  WindowSurface(GtkWidget* window, WebKitWebView* view, WebKitUserContentManager* content,
                std::optional<GdkRGBA> background);
  ~WindowSurface();
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  // The page's background colour: the view paints it under the page.
  void set_page_background(const GdkRGBA& colour);
  // Whether the window has an alpha channel (the screen is composited).
  bool alpha() const { return alpha_; }

 private:
  static void on_composited_changed(GdkScreen* screen, gpointer self);
  bool screen_allows_alpha() const;
  // The visual of the (unrealized) window and the view's background that go with alpha_.
  void apply_visual();
  void apply_view_background();
  // The page's `data-corners` for every document from now on (`now`: the current one too).
  void tell_page(bool now);
  // Measures the page's layout width against the view's and undoes a zoom of the engine's
  // own: on a scaled display (GDK_SCALE=2) the engine lays out every view after the first
  // at twice its width and draws it at half size.
  void fit_page();
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_page_width(GObject* view, GAsyncResult* result, gpointer);

  GtkWidget* window_;
  WebKitWebView* view_;
  WebKitUserContentManager* content_;
  std::optional<GdkRGBA> background_;
  bool alpha_ = false;
  WebKitUserScript* script_ = nullptr;
  GdkScreen* screen_ = nullptr;
  gulong composited_handler_ = 0;
  gulong load_handler_ = 0;
  gulong scale_handler_ = 0;
};

}  // namespace shell::gtk
