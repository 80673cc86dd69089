/*
 * Implements App for tests by recording instead of acting: windows, events sent and received,
 * opener calls, notices, tray options and restarts go into members guarded by mutex_, and the test
 * reads them back. Page calls, window events and tray clicks are posted to the Scheduler, so they
 * run only when the test drains it or run_loop runs. Page calls made before mark_ready are held in
 * arrival order. Hooks, listeners and routes are copied out under the lock and called with it
 * released, so they may call back into the app.
 */
#include "shell/sim/sim_app.hpp"

#include <algorithm>
#include <utility>

namespace shell::sim {

// scheduler_ is built from options_.tasks, which works only because options_ is declared, and so
// initialized, before scheduler_.
SimApp::SimApp(AppConfig config, platform::Platform platform, util::Clock& clock, SimOptions options)
    : config_(std::move(config)),
      platform_(platform),
      clock_(clock),
      options_(std::move(options)),
      scheduler_(clock, options_.tasks, options_.workers) {}

// Members are destroyed in reverse order, and mutex_ and windows_ go before scheduler_. Joining
// the workers here first keeps pool tasks from running against a half-destroyed app.
SimApp::~SimApp() { scheduler_.shutdown(); }

std::shared_ptr<Window> SimApp::get_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_)
    if (w->label() == label && !w->closed()) return w;
  return nullptr;
}

std::shared_ptr<SimWindow> SimApp::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  // The newest window of that label, open or closed.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if ((*it)->label() == label) return *it;
  return nullptr;
}

std::vector<std::string> SimApp::window_labels() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& w : windows_)
    if (!w->closed()) out.push_back(w->label());
  return out;
}

Result<std::shared_ptr<Window>> SimApp::create_window(const WindowConfig& config) {
  // The injected failure is checked before the label check, so it is returned even when the label
  // is also taken.
  if (auto e = failures_.get("create_window")) return util::err(*e);
  std::lock_guard lock(mutex_);
  for (const auto& w : windows_)
    if (w->label() == config.label && !w->closed())
      return util::err("a window labelled `" + config.label + "` already exists");
  auto w = std::make_shared<SimWindow>(config);
  // At most one window holds the focus.
  w->set_focus_listener([this](const SimWindow& focused) {
    std::vector<std::shared_ptr<SimWindow>> others;
    {
      std::lock_guard windows_lock(mutex_);
      for (const auto& other : windows_)
        if (other.get() != &focused) others.push_back(other);
    }
    for (const auto& other : others) {
      if (other->state().focused) other->set_focused(false);
    }
  });
  windows_.push_back(w);
  // Returned as the base type; tests reach the SimWindow through window().
  return std::shared_ptr<Window>(w);
}

bool SimApp::is_main_thread() const { return scheduler_.is_main_thread(); }
void SimApp::run_on_main_thread(std::function<void()> task) { scheduler_.post(std::move(task)); }
void SimApp::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  scheduler_.post_after(delay, std::move(task));
}
void SimApp::spawn_task(std::function<void()> task) { scheduler_.spawn(std::move(task)); }

Result<void> SimApp::deliver(const std::string& target, std::string_view event, const Json& payload) {
  // With an injected failure nothing is recorded or delivered.
  if (auto e = failures_.get("emit")) return util::err(*e);
  std::vector<std::string> receivers;
  EventListener listener;
  {
    std::lock_guard lock(mutex_);
    sent_.push_back({target, std::string(event), payload});
    for (const auto& w : windows_) {
      // An empty target reaches every open window, and any other only the open window of that
      // label. A target with no open window is still logged in sent_ but received by none.
      if (w->closed() || (!target.empty() && w->label() != target)) continue;
      received_[w->label()].push_back({std::string(event), payload});
      receivers.push_back(w->label());
    }
    // The listener is copied so it can run without the lock: once per receiving window, in
    // creation order, on the emitting thread.
    listener = listener_;
  }
  if (listener)
    for (const auto& label : receivers) listener(label, std::string(event), payload);
  return {};
}

Result<void> SimApp::emit(std::string_view event, const Json& payload) { return deliver("", event, payload); }

Result<void> SimApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  return deliver(std::string(label), event, payload);
}

Result<void> SimApp::create_tray(const TrayOptions& options, std::function<void(const TrayEvent&)> handler) {
  if (auto e = failures_.get("create_tray")) return util::err(*e);
  std::lock_guard lock(mutex_);
  tray_ = options;
  tray_handler_ = std::move(handler);
  return {};
}

Result<void> SimApp::open_url(const std::string& url) {
  if (auto e = failures_.get("open_url")) return util::err(*e);
  std::lock_guard lock(mutex_);
  opener_calls_.push_back({"open_url", url});
  return {};
}

Result<void> SimApp::reveal_path(const std::string& path) {
  if (auto e = failures_.get("reveal_path")) return util::err(*e);
  std::lock_guard lock(mutex_);
  opener_calls_.push_back({"reveal_path", path});
  return {};
}

Result<std::string> SimApp::download_dir() {
  if (auto e = failures_.get("download_dir")) return util::err(*e);
  std::lock_guard lock(mutex_);
  // Unlike App's default, HOME is never read here.
  if (!download_dir_) return util::err("no download folder is set");
  return *download_dir_;
}

void SimApp::set_download_dir(std::string dir) {
  std::lock_guard lock(mutex_);
  download_dir_ = std::move(dir);
}

void SimApp::show_notice(const std::string& title, const std::string& text) {
  std::lock_guard lock(mutex_);
  notices_.emplace_back(title, text);
}

std::vector<std::pair<std::string, std::string>> SimApp::notices() const {
  std::lock_guard lock(mutex_);
  return notices_;
}

void SimApp::at_exit(std::function<void()> step) {
  std::lock_guard lock(mutex_);
  exit_steps_.push_back(std::move(step));
}

void SimApp::exit(int status) {
  std::vector<std::function<void()>> steps;
  {
    std::lock_guard lock(mutex_);
    // Only the first exit's status is kept. A later exit still runs steps added since, calls
    // on_exit with its own status and throws.
    if (!exit_status_) exit_status_ = status;
    // Steps are taken out under the lock and run without it, so each runs once, and a step may
    // call back into the app.
    steps = std::exchange(exit_steps_, {});
  }
  for (auto& step : steps) step();
  scheduler_.stop();
  if (options_.on_exit) options_.on_exit(status);
  // Always throws. Inside a scheduler task, run_guarded swallows it.
  throw ExitRequested{status};
}

Result<void> SimApp::restart() {
  if (auto e = failures_.get("restart")) return util::err(*e);
  // Only counts the request; nothing is restarted.
  std::lock_guard lock(mutex_);
  ++restarts_;
  return {};
}

void SimApp::set_resources(std::vector<ResourceRoute> routes) {
  std::lock_guard lock(mutex_);
  resources_ = std::move(routes);
}

std::vector<ResourceRoute> SimApp::resources() const {
  std::lock_guard lock(mutex_);
  return resources_;
}

std::optional<PageResource> SimApp::fetch_resource(std::string_view path) {
  // Routes are copied so serve runs on the calling thread without the lock, and several threads
  // may fetch at once.
  const auto routes = resources();
  const ResourceRoute* route = route_for(routes, path);
  if (!route) return std::nullopt;
  return route->serve(*this, path);
}

void SimApp::set_hooks(WindowEventHook window_event, CommandHook command) {
  std::lock_guard lock(mutex_);
  window_hook_ = std::move(window_event);
  command_hook_ = std::move(command);
}

void SimApp::mark_ready() {
  std::deque<Invocation> held;
  {
    std::lock_guard lock(mutex_);
    ready_ = true;
    // The held calls are dispatched in arrival order, and dispatch only posts them. They run when
    // the main loop next drains, not inside mark_ready.
    held.swap(held_calls_);
  }
  for (auto& call : held) dispatch(std::move(call));
}

bool SimApp::ready() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

void SimApp::dispatch(Invocation call) {
  // The hook is read when the task runs, not when it is posted. With no hook set, the call is
  // answered with a not-found error.
  scheduler_.post([this, call = std::move(call)]() mutable {
    CommandHook hook;
    {
      std::lock_guard lock(mutex_);
      hook = command_hook_;
    }
    if (hook)
      hook(*this, std::move(call));
    else
      call.respond(util::err("Command " + call.command + " not found"));
  });
}

void SimApp::invoke(std::string window, std::string command, Json args,
                    std::function<void(Result<Json>)> done) {
  Invocation call{std::move(window), std::move(command), std::move(args), std::move(done)};
  {
    std::lock_guard lock(mutex_);
    // The ready_ check and the push share one lock with mark_ready's swap, so a call arriving
    // during mark_ready is either held and then dispatched, or dispatched directly, never lost.
    if (!ready_) {
      held_calls_.push_back(std::move(call));
      return;
    }
  }
  dispatch(std::move(call));
}

Result<Json> SimApp::call(std::string window, std::string command, Json args, std::chrono::milliseconds limit) {
  // The slot is shared with the callback, so an answer arriving after the timeout still finds it
  // alive; only the first answer is kept.
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Result<Json>> answer;
  };
  auto slot = std::make_shared<Slot>();
  invoke(std::move(window), std::move(command), std::move(args), [slot](Result<Json> r) {
    std::lock_guard lock(slot->m);
    if (!slot->answer) slot->answer.emplace(std::move(r));
    slot->cv.notify_all();
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // On the main thread nobody else runs the loop, so call pumps run_until_idle itself and checks
  // every 2 ms. Elsewhere it waits for the loop thread for up to the whole limit.
  const bool by_hand = scheduler_.is_main_thread();
  for (;;) {
    if (by_hand) scheduler_.run_until_idle();
    std::unique_lock lock(slot->m);
    auto step = by_hand ? std::chrono::milliseconds(2) : limit;
    slot->cv.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + step),
                        [&] { return slot->answer.has_value(); });
    if (slot->answer) return std::move(*slot->answer);
    // Also gives up once the scheduler has stopped, as after exit(), because no posted task will
    // run any more.
    if (std::chrono::steady_clock::now() >= deadline || scheduler_.stopped()) return util::err("no answer");
  }
}

void SimApp::window_event(std::string_view label, WindowEventKind kind) {
  // The label is copied into the task, since the string_view may not outlive the call.
  scheduler_.post([this, label = std::string(label), kind] {
    auto w = window(label);
    // A window that is unknown or closed by the time the task runs gets no hook call.
    if (!w || w->closed()) return;
    WindowEventHook hook;
    {
      std::lock_guard lock(mutex_);
      hook = window_hook_;
    }
    // Focus is updated before the hook runs, so the hook sees the new state; Focused also
    // unfocuses the others through the focus listener.
    if (kind == WindowEventKind::Focused) w->set_focused(true);
    if (kind == WindowEventKind::Unfocused) w->set_focused(false);
    WindowEvent ev{kind};
    if (hook) hook(*this, *w, ev);
    // The hook can keep the window by setting prevent_close; otherwise a close request marks it
    // closed, and get_window no longer finds it.
    if (kind == WindowEventKind::CloseRequested && !ev.prevent_close) w->mark_closed();
  });
}

std::vector<ReceivedEvent> SimApp::events(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = received_.find(label);
  // Returns a copy, empty for a label that never received an event.
  return it == received_.end() ? std::vector<ReceivedEvent>{} : it->second;
}

std::vector<std::string> SimApp::event_names(std::string_view label) const {
  std::vector<std::string> out;
  for (const auto& e : events(label)) out.push_back(e.event);
  return out;
}

std::vector<SentEvent> SimApp::sent_events() const {
  std::lock_guard lock(mutex_);
  return sent_;
}

void SimApp::clear_events() {
  std::lock_guard lock(mutex_);
  // Both the per-window logs and the sent log are cleared, so later checks see only new events.
  received_.clear();
  sent_.clear();
}

void SimApp::set_event_listener(EventListener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

std::optional<TrayOptions> SimApp::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

void SimApp::tray_event(const TrayEvent& event) {
  // The handler is read when the task runs, so one set by a later create_tray is used even for
  // events posted before it.
  scheduler_.post([this, event] {
    std::function<void(const TrayEvent&)> handler;
    {
      std::lock_guard lock(mutex_);
      handler = tray_handler_;
    }
    if (handler) handler(event);
  });
}

std::vector<OpenerCall> SimApp::opener_calls() const {
  std::lock_guard lock(mutex_);
  return opener_calls_;
}

std::optional<int> SimApp::exit_status() const {
  std::lock_guard lock(mutex_);
  return exit_status_;
}

int SimApp::restart_count() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

int SimApp::run_loop() {
  scheduler_.run_loop();
  // Returns 0 when the loop ended without exit() recording a status, as after a direct stop().
  return exit_status().value_or(0);
}

}  // namespace shell::sim
