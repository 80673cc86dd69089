#pragma once
// One window of the desktop shell: a GtkWindow hosting a WebKit view of the embedded front
// end. Every operation runs on the main thread; calls from other threads wait for it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_config.hpp"
#include "shell/gtk/activation_guard.hpp"
#include "shell/gtk/focus_report.hpp"
#include "shell/gtk/web_host.hpp"
#include "shell/gtk/window_look.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

class GtkShellWindow final : public Window {
 public:
  // Called on the main thread.
  struct Callbacks {
    std::function<void(GtkShellWindow&, WindowEvent&)> event;
    std::function<void(GtkShellWindow&, std::string text)> message;  // from our own pages only
    std::function<void(GtkShellWindow&, const std::string& url)> open_link;
  };

  // Main thread only. The page starts loading at once unless `load_later`, in which case it
  // starts on load_page(), or when the window is first shown or sent a script; the window is
  // shown when configured so. `background`: the page's background colour as last reported.
  GtkShellWindow(const WindowConfig& config, WebHost& web, Callbacks callbacks, bool load_later = false,
                 std::optional<GdkRGBA> background = std::nullopt);
  ~GtkShellWindow() override;

  const std::string& label() const override { return config_.label; }
  const WindowConfig* configuration() const override { return &config_; }

  Result<bool> is_visible() override;
  Result<bool> is_focused() override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> set_focus_at(std::uint32_t event_time) override;
  Result<void> set_ignore_cursor_events(bool ignore) override;
  Result<void> center() override;
  Result<void> set_always_on_top(bool on) override;
  Result<void> set_size(LogicalSize size) override;
  Result<void> set_position(PhysicalPosition pos) override;
  Result<void> set_position(LogicalPosition pos) override;
  Result<double> scale_factor() override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalPosition> outer_position() override;
  Result<void> apply_panel_style(const PanelStyle& style) override;
  Result<void> eval(const std::string& script) override;
  Result<void> minimize() override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<bool> is_maximized() override;
  Result<void> close() override;
  Result<void> start_dragging() override;

  // Main thread only: hands one bridge message (JSON text) to the page; a page that has not
  // started loading gets none (it reads everything it needs when it mounts).
  void deliver(const std::string& text);
  // Main thread only: starts loading the page unless it has started already.
  void load_page();
  // Main thread only: the page's background colour, painted by the view under the page.
  void set_page_background(const GdkRGBA& colour);
  // Main thread only: `done` runs once the page has run everything it was given before (at
  // once for a page that has not loaded), and the storage writes of its scripts have reached
  // the engine's storage process.
  void settle_page(std::function<void()> done);
  // Main thread only: raises and focuses the window (a second start hands over to this one).
  void present();
  // Main thread only: the window's _NET_WM_STATE atoms, as the window manager keeps them.
  std::vector<std::string> wm_state() const;

 private:
  struct Press {
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
    bool down = false;
  };

  void connect_signals();
  void resize_to(double width, double height);
  void move_to(int x, int y);
  // Focuses the shown window with the toolkit's request (an activation on Wayland).
  void request_focus(guint32 event_time);
  // Hides the window now: only once no activation for it may still be answered.
  void hide_now();
  guint32 user_time() const;
  void decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  // The resize edge under a point of the view, for an undecorated resizable window that is
  // not maximised.
  std::optional<GdkWindowEdge> resize_edge(double x, double y) const;
  static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                            gpointer self);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static void on_crashed(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  // Runs a script in the page, or keeps it until the page's document exists.
  void run_script(const std::string& script);

  const WindowConfig config_;
  const std::string start_uri_;
  Callbacks callbacks_;
  FocusReport focus_report_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::unique_ptr<WindowSurface> surface_;
  Press press_;
  std::optional<GdkWindowEdge> shown_edge_;  // the edge whose pointer is shown
  std::optional<GdkRectangle> last_frame_;
  // Where the window was last moved to, until the window manager has put it there: before
  // that, X answers wherever the manager's frame happens to be.
  std::optional<std::pair<int, int>> requested_position_;
  bool load_started_ = false;
  bool layer_panel_ = false;  // a layer surface (layer_panel.hpp)
  bool keyboard_held_ = false;  // a shown layer panel the compositor gives the keyboard itself
  ActivationGuard activation_;
  // Scripts sent before the page's first document was committed: one evaluated earlier would
  // run in the blank document that the page then replaces (a popup opened during start).
  bool committed_ = false;
  std::vector<std::string> held_scripts_;
};

}  // namespace shell::gtk
