#pragma once
// The application shell as the program's own code sees it: windows by label, the main loop,
// the task pool, events to pages, the state store, tray, opener and process control.
// Implementations: shell/gtk (the desktop) and shell/sim (tests and the test host).
//
// Threads: every method may be called from any thread unless it says otherwise. Window
// operations are carried out on the main thread; a call from another thread waits for it.
// emit/emit_to never block (they enqueue), so they may be called while holding DbState.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_config.hpp"
#include "shell/instance_channel.hpp"
#include "shell/resources.hpp"
#include "shell/state_store.hpp"
#include "util/clock.hpp"
#include "util/result.hpp"

namespace platform {
struct Platform;
}

namespace shell {

using Json = nlohmann::ordered_json;
using util::Result;

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct LogicalPosition {
  double x = 0;
  double y = 0;
};
struct LogicalSize {
  double width = 0;
  double height = 0;
};

// Window-manager hints used for the panel windows (keep-above, on every desktop, ...).
struct PanelStyle {
  bool shadow = true;
  bool hide_title_buttons = false;
  bool keep_above = false;
  bool all_workspaces = false;
  bool skip_taskbar = false;
  bool skip_pager = false;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // The configuration the window was made from; null where the shell keeps none.
  virtual const WindowConfig* configuration() const { return nullptr; }

  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  // The focus, asked for with the time stamp of the input event that caused it (X server
  // time, e.g. a hot-key press), so the window manager does not take it for focus stealing.
  virtual Result<void> set_focus_at(std::uint32_t event_time) {
    (void)event_time;
    return set_focus();
  }
  virtual Result<void> set_ignore_cursor_events(bool ignore) = 0;
  virtual Result<void> center() = 0;
  virtual Result<void> set_always_on_top(bool on) = 0;
  virtual Result<void> set_size(LogicalSize size) = 0;
  virtual Result<void> set_position(PhysicalPosition pos) = 0;
  virtual Result<void> set_position(LogicalPosition pos) = 0;
  virtual Result<double> scale_factor() = 0;
  virtual Result<PhysicalSize> outer_size() = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
  virtual Result<void> apply_panel_style(const PanelStyle& style) = 0;
  // Runs a script in the window's page. The script is program text, never page input.
  virtual Result<void> eval(const std::string& script) = 0;

  // Operations the pages ask for through the bridge.
  virtual Result<void> minimize() { return util::err("minimize is not supported"); }
  virtual Result<void> maximize() { return util::err("maximize is not supported"); }
  virtual Result<void> unmaximize() { return util::err("unmaximize is not supported"); }
  virtual Result<bool> is_maximized() { return util::err("is_maximized is not supported"); }
  // A close request: the window-event hook may keep the window; otherwise it is hidden.
  virtual Result<void> close() { return util::err("close is not supported"); }
  // Moves the window with the pointer button that is held on the page.
  virtual Result<void> start_dragging() { return util::err("start_dragging is not supported"); }
};

enum class WindowEventKind { CloseRequested, Focused, Unfocused, Resized, Moved };

struct WindowEvent {
  WindowEventKind kind;
  // For CloseRequested: set by a handler to keep the window (the shell then does not close it).
  bool prevent_close = false;
};

enum class TrayButton { Left, Right, Middle };
enum class TrayButtonState { Up, Down };

struct TrayRect {
  PhysicalPosition position;
  PhysicalSize size;
};

struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave } kind = Kind::Click;
  TrayButton button = TrayButton::Left;
  TrayButtonState state = TrayButtonState::Up;
  PhysicalPosition pointer;  // physical pixels
  TrayRect rect;             // the icon's rectangle, physical pixels
};

struct TrayOptions {
  std::string tooltip;                  // also the title
  std::string app_id;                   // the application's identifier: the item's id and icon name
  std::vector<unsigned char> icon_png;  // empty: no image set
};

// One page request. `window` is the label of the sending view, set by the shell.
struct Invocation {
  std::string window;
  std::string command;
  Json args;
  // Answers the page; callable once, from any thread.
  std::function<void(Result<Json>)> respond;
};

class App {
 public:
  virtual ~App() = default;

  // Windows.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;

  // Main loop and task pool.
  virtual bool is_main_thread() const = 0;
  virtual void run_on_main_thread(std::function<void()> task) = 0;
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  virtual void spawn_task(std::function<void()> task) = 0;

  // Events to pages. Never block.
  virtual Result<void> emit(std::string_view event, const Json& payload) = 0;
  virtual Result<void> emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Tray icon (kept until the process ends).
  virtual Result<void> create_tray(const TrayOptions& options,
                                   std::function<void(const TrayEvent&)> handler) = 0;

  // Opener: URLs and files with the desktop's handlers.
  virtual Result<void> open_url(const std::string& url) = 0;
  virtual Result<void> reveal_path(const std::string& path) = 0;

  // The user's download folder (it may not exist yet). Shells with a desktop lookup of the
  // folder override this; the default is $HOME/Downloads.
  virtual Result<std::string> download_dir() {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return util::err("HOME is not set to an absolute folder");
    return std::string(home) + "/Downloads";
  }

  // Process control.
  [[noreturn]] virtual void exit(int status) = 0;
  // Tells the user something that happened without stopping the program (a window of its own
  // on a desktop). Main thread.
  virtual void show_notice(const std::string& title, const std::string& text) = 0;
  // A step for the end of the process, run by exit() and restart() on their thread, in the
  // order added.
  virtual void at_exit(std::function<void()> step) = 0;
  virtual Result<void> restart() = 0;

  virtual const AppConfig& config() const = 0;
  virtual StateStore& state() = 0;
  virtual platform::Platform& platform() = 0;
  virtual util::Clock& clock() = 0;
};

using SetupHook = std::function<Result<void>(App&)>;
using WindowEventHook = std::function<void(App&, Window&, WindowEvent&)>;
using CommandHook = std::function<void(App&, Invocation)>;
// An action named on a command line ("toggle-popup", ...): this start's own once setup has
// returned, and every later start's that was handed over. Main thread. Answers Unknown for
// no such action, Refused (with the reason) when it did nothing.
using RequestHook = std::function<instance::Reply(App&, std::string_view)>;

struct Hooks {
  std::vector<std::string> plugins;  // names, in the order they were added
  SetupHook setup;
  WindowEventHook window_event;
  CommandHook command;
  RequestHook request;
  // Paths of the app's origin that the program answers itself instead of the front end.
  std::vector<ResourceRoute> resources;
};

// Runs the shell: starts the event loop on the calling (main) thread, creates the configured
// windows, calls hooks.setup (a returned error ends the process as start-up failures do),
// then serves pages, window and tray events until the process exits.
class Runner {
 public:
  virtual ~Runner() = default;
  virtual int run(AppConfig config, Hooks hooks) = 0;
};

}  // namespace shell
