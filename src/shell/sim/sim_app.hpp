#pragma once
// The simulated application shell: windows by label with recorded operations, a main loop
// a test drains by hand (or a real loop thread for the test host), timers on the injected
// clock, a task pool, per-window event logs, tray, opener and process exit, all recorded and
// each able to fail on request.
//
// Failure injection (failures().set(op, error)) for: "create_window", "emit", "create_tray",
// "open_url", "reveal_path", "download_dir", "restart". Window methods fail through SimWindow::failures().
//
// exit() records the status, stops the main loop, calls the on_exit handler and then throws
// ExitRequested to leave the code that asked for it; the scheduler swallows it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "shell/shell.hpp"
#include "platform/sim/failures.hpp"
#include "shell/sim/scheduler.hpp"
#include "shell/sim/sim_window.hpp"

namespace shell::sim {

struct SimOptions {
  TaskMode tasks = TaskMode::Inline;
  unsigned workers = 4;
  // Called by exit() before it unwinds; the test host ends the process here.
  std::function<void(int)> on_exit;
};

struct ReceivedEvent {
  std::string event;
  Json payload;
};

struct SentEvent {
  std::string target;  // a window label, or "" for every window
  std::string event;
  Json payload;
};

struct OpenerCall {
  std::string operation;  // "open_url" or "reveal_path"
  std::string target;
};

class SimApp final : public App {
 public:
  SimApp(AppConfig config, platform::Platform platform, util::Clock& clock, SimOptions options = {});
  ~SimApp() override;

  // shell::App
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
  // The folder set with set_download_dir; an error until one is set.
  Result<std::string> download_dir() override;
  [[noreturn]] void exit(int status) override;
  void at_exit(std::function<void()> step) override;
  void show_notice(const std::string& title, const std::string& text) override;
  // The notices shown, as [title, text], oldest first.
  std::vector<std::pair<std::string, std::string>> notices() const;
  Result<void> restart() override;
  const AppConfig& config() const override { return config_; }
  StateStore& state() override { return state_; }
  platform::Platform& platform() override { return platform_; }
  util::Clock& clock() override { return clock_; }

  // Hooks, installed by the runner. Page calls are held until mark_ready() (setup returned).
  void set_hooks(WindowEventHook window_event, CommandHook command);
  void mark_ready();
  bool ready() const;
  // The program's own page paths, installed by the runner.
  void set_resources(std::vector<ResourceRoute> routes);
  std::vector<ResourceRoute> resources() const;
  // A page request for `path` as a server answers it, on the calling thread: the route's
  // response, or none when no route takes the path (the front end's files answer it).
  std::optional<PageResource> fetch_resource(std::string_view path);

  // Windows (test side). window() finds closed windows too.
  std::shared_ptr<SimWindow> window(std::string_view label) const;
  std::vector<std::string> window_labels() const;  // open windows, in creation order
  // Delivers a window event through the hook on the main thread; a close request that the
  // hook does not prevent closes the window.
  void window_event(std::string_view label, WindowEventKind kind);

  // Page calls as the bridge makes them: through the command hook on the main thread.
  void invoke(std::string window, std::string command, Json args, std::function<void(Result<Json>)> done);
  // invoke() and wait for the answer: runs the loop by hand when called on the main thread,
  // else waits for the loop thread. Errors "no answer" when none came within the limit.
  Result<Json> call(std::string window, std::string command, Json args = Json::object(),
                    std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Events.
  std::vector<ReceivedEvent> events(std::string_view label) const;
  std::vector<std::string> event_names(std::string_view label) const;
  std::vector<SentEvent> sent_events() const;
  void clear_events();
  using EventListener = std::function<void(const std::string& label, const std::string& event, const Json& payload)>;
  // Called for every window that receives an event, on the emitting thread, no lock held.
  void set_event_listener(EventListener listener);

  // Tray, opener, process.
  std::optional<TrayOptions> tray() const;
  void tray_event(const TrayEvent& event);  // runs the handler on the main thread
  std::vector<OpenerCall> opener_calls() const;
  void set_download_dir(std::string dir);
  std::optional<int> exit_status() const;
  int restart_count() const;
  platform::sim::Failures& failures() { return failures_; }

  // Main loop.
  Scheduler& scheduler() { return scheduler_; }
  std::size_t drain() { return scheduler_.drain(); }
  std::size_t run_until_idle() { return scheduler_.run_until_idle(); }
  // Threaded mode: the calling thread runs the loop until exit(); answers the status.
  int run_loop();

 private:
  Result<void> deliver(const std::string& target, std::string_view event, const Json& payload);
  void dispatch(Invocation call);

  AppConfig config_;
  platform::Platform platform_;
  util::Clock& clock_;
  SimOptions options_;
  StateStore state_;
  platform::sim::Failures failures_;
  Scheduler scheduler_;

  mutable std::mutex mutex_;
  std::vector<std::function<void()>> exit_steps_;
  std::vector<std::pair<std::string, std::string>> notices_;
  std::vector<std::shared_ptr<SimWindow>> windows_;
  std::map<std::string, std::vector<ReceivedEvent>, std::less<>> received_;
  std::vector<SentEvent> sent_;
  EventListener listener_;
  WindowEventHook window_hook_;
  CommandHook command_hook_;
  std::vector<ResourceRoute> resources_;
  bool ready_ = false;
  std::deque<Invocation> held_calls_;
  std::optional<TrayOptions> tray_;
  std::function<void(const TrayEvent&)> tray_handler_;
  std::vector<OpenerCall> opener_calls_;
  std::optional<std::string> download_dir_;
  std::optional<int> exit_status_;
  int restarts_ = 0;
};

}  // namespace shell::sim
