#pragma once
// shell::App on GTK 3 + WebKitGTK: the windows, the main loop, the task pool, the event
// channel to the pages, the page bridge, the tray, the opener and process control.
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "shell/bridge.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/task_pool.hpp"
#include "shell/gtk/tray.hpp"
#include "shell/gtk/web_host.hpp"
#include "shell/gtk/window_look.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {

class GtkApp final : public App {
 public:
  GtkApp(AppConfig config, Hooks hooks, platform::Platform platform, util::Clock& clock,
         const std::optional<std::filesystem::path>& data_dir, std::vector<std::string> argv,
         std::span<const EmbeddedAsset> assets = embedded_assets(),
         WebHostExtension* extension = nullptr);
  ~GtkApp() override;

  // Main thread, after the loop is ready: the configured windows, in order. While a shown
  // window's page draws its first content, the hidden windows' pages wait (they share its
  // web process); they load once it has drawn, after kHiddenPagesBound at the latest, or as
  // soon as one of them is shown or sent a script.
  Result<void> create_configured_windows();
  static constexpr std::chrono::milliseconds kHiddenPagesBound{3000};
  // Main thread: setup has returned; page messages held until now are served.
  void mark_ready();
  // Main thread: shows and focuses `main` (a second start hands over to us).
  void present_main();

  std::shared_ptr<Window> get_window(std::string_view label) override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  bool is_main_thread() const override;
  void run_on_main_thread(std::function<void()> task) override;
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  void spawn_task(std::function<void()> task) override;
  Result<void> emit(std::string_view event, const Json& payload) override;
  Result<void> emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  Result<void> create_tray(const TrayOptions& options, std::function<void(const TrayEvent&)> handler) override;
  Result<void> open_url(const std::string& url) override;
  Result<void> reveal_path(const std::string& path) override;
  [[noreturn]] void exit(int status) override;
  void at_exit(std::function<void()> step) override;
  void show_notice(const std::string& title, const std::string& text) override;
  Result<void> restart() override;
  const AppConfig& config() const override { return config_; }
  StateStore& state() override { return state_; }
  platform::Platform& platform() override { return platform_; }
  util::Clock& clock() override { return clock_; }

 private:
  // At exit: lets each page finish what it was given and its storage writes go out (bounded).
  void settle_pages();
  std::shared_ptr<GtkShellWindow> find(std::string_view label) const;
  Result<std::shared_ptr<GtkShellWindow>> make_window(const WindowConfig& config, bool load_later = false);
  // Main thread: starts the pages held back by create_configured_windows.
  void load_held_pages();
  void on_window_event(GtkShellWindow& window, WindowEvent& event);
  void on_page_message(GtkShellWindow& window, std::string text);
  void on_link(GtkShellWindow& window, const std::string& url);
  // Queues one message for `target` ("" for every window) and schedules delivery.
  void enqueue(std::string target, std::string text);
  void drain();

  const AppConfig config_;
  Hooks hooks_;
  std::vector<std::function<void()>> exit_steps_;
  void run_exit_steps();
  platform::Platform platform_;
  util::Clock& clock_;
  const std::vector<std::string> argv_;
  // The program's path read at start: after an update swapped the install folder,
  // /proc/self/exe still names the old, deleted file.
  const std::string executable_;
  StateStore state_;
  WebHost web_;
  Bridge bridge_;
  Tray tray_;
  TaskPool pool_;
  PageBackgrounds backgrounds_;  // main thread only

  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<GtkShellWindow>> windows_;

  std::mutex queue_mutex_;
  std::deque<std::pair<std::string, std::string>> queue_;
  bool drain_posted_ = false;

  bool ready_ = false;  // main thread only
  bool trim_pending_ = false;  // main thread only
  std::vector<std::shared_ptr<GtkShellWindow>> held_pages_;  // main thread only
  std::deque<std::pair<std::string, std::string>> held_;  // (window, message) before setup
};

}  // namespace shell::gtk
