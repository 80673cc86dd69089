/*
 * Runs the GTK desktop shell, which owns the windows, the web host, the bridge, the tray and a
 * worker pool, and routes traffic among them. Page messages reach the bridge only after
 * mark_ready; earlier ones are held and replayed in order. Replies and events from any thread are
 * queued with a target label and delivered in batches on the main thread, with a delayed memory
 * trim after large ones. Exit and restart first let the pages and the engine's storage process
 * finish writing, then run the at_exit steps.
 */
#include "shell/gtk/gtk_app.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>

#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/opener.hpp"
#include "util/image_codec.hpp"

namespace shell::gtk {
namespace {

// A message of this size or more (a 2,000-row list is about 260 KiB) has freed memory
// given back to the system kTrimDelay later, once for all the messages sent meanwhile.
constexpr std::size_t kLargeMessage = 128 * 1024;
// One trim covers a whole burst, because drain arms it only when none is pending.
constexpr std::chrono::milliseconds kTrimDelay{2000};
// In the data folder: the pages' background colours, for the first frame of the next start.
constexpr const char* kBackgroundsFile = "window-backgrounds";
// At exit, how long the pages and the engine's storage process get to write what the pages
// stored. Each wait ends as soon as they are done (tens of ms on a quiet machine); on a busy
// one they take several times that, and a session's logout allows a few seconds in all.
constexpr std::chrono::milliseconds kExitPagesBound{1000};
constexpr std::chrono::milliseconds kExitStorageBound{2000};

// Payloads may carry any text the program captured: replace what is not UTF-8.
std::string to_text(const Json& message) {
  // Compact output; invalid UTF-8 in strings becomes the replacement character instead of
  // throwing.
  return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// hardware_concurrency may report 0 when unknown; the pool still gets at least four workers.
unsigned worker_count() { return std::max(4u, std::thread::hardware_concurrency()); }

std::string executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link cannot be read, the link path itself is used.
  return ec ? std::string("/proc/self/exe") : path.string();
}

// Descriptors 3 and up (the X connections, the instance socket, the web processes' pipes)
// must not leak into the restarted program.
void close_on_exec_from_3() {
  std::error_code ec;
  std::vector<int> fds;
  // Descriptors are listed first and marked afterwards; one that is gone by then, such as the
  // listing's own, fails F_GETFD and is skipped.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = std::atoi(entry.path().filename().c_str());
    if (fd >= 3) fds.push_back(fd);
  }
  for (int fd : fds) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// The engine's network process, which keeps the pages' local storage: children of this
// process by that name.
std::vector<pid_t> engine_storage_processes() {
  std::vector<pid_t> out;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // The name sits in parentheses and may itself hold ')', so the last one ends it, and the state
    // and parent id follow after a space. For example, a line "812 (WebKitNetwork...) S 700 ..."
    // read while this process is 700 is kept, with the name compared on its first 13 characters.
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == self && stat.compare(open + 1, 13, "WebKitNetwork") == 0) out.push_back(std::atoi(name.c_str()));
  }
  return out;
}

bool is_zombie(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  // No readable stat means the process is gone, which counts as not running.
  if (!std::getline(in, stat)) return true;
  const auto close = stat.rfind(')');
  // The state letter follows ') '; Z marks a zombie, exited but not yet reaped.
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

// Shuts down this process's ends of the engine's connections: local socket pairs, whose peer
// has no name (the display and the instance socket have one and stay), so the processes at
// their other ends see this one leave.
void hang_up_engine_connections() {
  std::vector<int> fds;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec))
    fds.push_back(std::atoi(entry.path().filename().c_str()));
  for (const int fd : fds) {
    sockaddr_un addr{};
    socklen_t len = sizeof addr;
    // Only Unix domain sockets past the standard streams are considered.
    if (fd <= 2 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sun_family != AF_UNIX)
      continue;
    len = sizeof addr;
    // A peer address no longer than the family field carries no path, as for a socket pair.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0 && len <= sizeof(sa_family_t))
      ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace

GtkApp::GtkApp(AppConfig config, Hooks hooks, platform::Platform platform, util::Clock& clock,
               const std::optional<std::filesystem::path>& data_dir, std::vector<std::string> argv,
               std::span<const EmbeddedAsset> assets, WebHostExtension* extension)
    : config_(std::move(config)),
      hooks_(std::move(hooks)),
      platform_(platform),
      clock_(clock),
      argv_(std::move(argv)),
      executable_(executable_path()),
      web_(config_, data_dir, assets, extension, executable_),
      bridge_(*this, hooks_.command),
      tray_(platform_.pointer),
      pool_(worker_count()),
      backgrounds_(data_dir ? std::optional(*data_dir / kBackgroundsFile) : std::nullopt) {
  // Resource requests are served on the worker pool; an exception leaves the 500 answer, and the
  // result is handed to done on the main thread.
  web_.set_resources(hooks_.resources, [this](const ResourceRoute& route, std::string path,
                                              std::function<void(PageResource)> done) {
    pool_.spawn([this, serve = route.serve, path = std::move(path), done = std::move(done)]() mutable {
      PageResource answer = resource_status(500);
      try {
        answer = serve(*this, path);
      } catch (const std::exception&) {
      }
      MainThread::post([done = std::move(done), answer = std::move(answer)]() mutable { done(std::move(answer)); });
    });
  });
  // The first page that reports drawn also loads the held hidden pages; later reports find the
  // list empty.
  bridge_.on_page_drawn([this](const std::string&) { load_held_pages(); });
  bridge_.on_page_background([this](const std::string& label, const std::string& colour) {
    // Only a colour that backgrounds_ accepts is applied, and the live window gets the stored
    // value rather than the raw text.
    if (!backgrounds_.set(label, colour)) return;
    if (auto w = find(label)) w->set_page_background(*backgrounds_.get(label));
  });
}

GtkApp::~GtkApp() = default;

Result<void> GtkApp::create_configured_windows() {
  // Hidden windows are held back only when some window is shown. With main visible and a hidden
  // settings window, settings is created but loads after the first drawn page or
  // kHiddenPagesBound, whichever comes first. With none visible, every page loads at once.
  const bool any_shown = std::ranges::any_of(config_.windows, [](const WindowConfig& w) { return w.visible; });
  for (const auto& w : config_.windows) {
    auto made = make_window(w, any_shown && !w.visible);
    // The first failure stops creation; windows already made stay in the list.
    if (!made) return util::err(made.error());
    if (any_shown && !w.visible) held_pages_.push_back(made.value());
  }
  if (!held_pages_.empty()) run_after(kHiddenPagesBound, [this] { load_held_pages(); });
  return {};
}

void GtkApp::load_held_pages() {
  // std::exchange empties the list before loading, so the second trigger (drawn or timer) finds
  // nothing to do.
  for (const auto& w : std::exchange(held_pages_, {})) w->load_page();
}

Result<std::shared_ptr<GtkShellWindow>> GtkApp::make_window(const WindowConfig& config, bool load_later) {
  // Built inside MainThread::call because GTK widgets belong to the main thread; the label must be
  // non-empty and unused.
  return MainThread::call([&]() -> Result<std::shared_ptr<GtkShellWindow>> {
    if (config.label.empty()) return util::err("a window needs a label");
    if (find(config.label)) return util::err("a window labelled `" + config.label + "` already exists");
    GtkShellWindow::Callbacks callbacks{
        [this](GtkShellWindow& w, WindowEvent& e) { on_window_event(w, e); },
        [this](GtkShellWindow& w, std::string text) { on_page_message(w, std::move(text)); },
        [this](GtkShellWindow& w, const std::string& url) { on_link(w, url); }};
    auto window = std::make_shared<GtkShellWindow>(config, web_, std::move(callbacks), load_later,
                                                   backgrounds_.get(config.label));
    // Only the list change takes the lock, which find and drain take too.
    std::lock_guard lock(windows_mutex_);
    windows_.push_back(window);
    return window;
  });
}

void GtkApp::mark_ready() {
  ready_ = true;
  // Held messages are replayed in arrival order; one whose window is no longer found is dropped.
  while (!held_.empty()) {
    auto [label, text] = std::move(held_.front());
    held_.pop_front();
    if (auto w = find(label)) on_page_message(*w, std::move(text));
  }
}

void GtkApp::present_main() {
  if (auto w = find("main")) w->present();
}

std::shared_ptr<GtkShellWindow> GtkApp::find(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

std::shared_ptr<Window> GtkApp::get_window(std::string_view label) { return find(label); }

Result<std::shared_ptr<Window>> GtkApp::create_window(const WindowConfig& config) {
  auto made = make_window(config);
  if (!made) return util::err(made.error());
  return std::shared_ptr<Window>(made.value());
}

bool GtkApp::is_main_thread() const { return MainThread::is_current(); }

void GtkApp::run_on_main_thread(std::function<void()> task) { MainThread::post(std::move(task)); }

void GtkApp::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  // Negative delays become 0, and huge ones are capped at GLib's unsigned millisecond range.
  const auto ms = static_cast<guint>(std::clamp<long long>(delay.count(), 0, G_MAXUINT));
  // The task lives on the heap and is deleted by the destroy notify once the one-shot source is
  // removed.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkApp::spawn_task(std::function<void()> task) { pool_.spawn(std::move(task)); }

Result<void> GtkApp::emit(std::string_view event, const Json& payload) {
  // An empty target label means every window.
  enqueue("", to_text(Json{{"kind", "event"}, {"event", event}, {"payload", payload}}));
  return {};
}

Result<void> GtkApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  if (!find(label)) return util::err("window not found: " + std::string(label));
  enqueue(std::string(label), to_text(Json{{"kind", "event"}, {"event", event}, {"payload", payload}}));
  return {};
}

// Only one drain is posted at a time: later messages join the queue until drain swaps it out and
// clears the flag, after which the next enqueue posts again.
void GtkApp::enqueue(std::string target, std::string text) {
  bool post = false;
  {
    std::lock_guard lock(queue_mutex_);
    queue_.emplace_back(std::move(target), std::move(text));
    post = !drain_posted_;
    drain_posted_ = true;
  }
  if (post) MainThread::post([this] { drain(); });
}

void GtkApp::drain() {
  std::deque<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard lock(queue_mutex_);
    batch.swap(queue_);
    drain_posted_ = false;
  }
  std::vector<std::shared_ptr<GtkShellWindow>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    // A copy of the window list, so pages receive messages without the lock held.
    windows = windows_;
  }
  bool large = false;
  for (const auto& [target, text] : batch) {
    large = large || text.size() >= kLargeMessage;
    // Each window gets its messages in queue order; a broadcast reaches every window in the copy.
    for (const auto& w : windows)
      if (target.empty() || w->label() == target) w->deliver(text);
  }
  // A list or a picture leaves its reply text, JSON tree and the engine's copies freed in
  // the middle of the heap, where the allocator would keep them.
  if (large && !trim_pending_) {
    trim_pending_ = true;
    run_after(kTrimDelay, [this] {
      trim_pending_ = false;
      util::release_freed_memory();
    });
  }
}

void GtkApp::on_window_event(GtkShellWindow& window, WindowEvent& event) {
  // The program's hook sees the event before the page gets its window:focus or window:resized
  // event.
  if (hooks_.window_event) hooks_.window_event(*this, window, event);
  if (event.kind == WindowEventKind::Focused || event.kind == WindowEventKind::Unfocused) {
    (void)emit_to(window.label(), "window:focus", event.kind == WindowEventKind::Focused);
  } else if (event.kind == WindowEventKind::Resized) {
    // No resize event is sent when the outer size is unavailable.
    if (auto size = window.outer_size())
      (void)emit_to(window.label(), "window:resized", Json{{"width", size->width}, {"height", size->height}});
  }
}

void GtkApp::on_page_message(GtkShellWindow& window, std::string text) {
  if (!ready_) {  // no page request is served before setup has returned
    held_.emplace_back(window.label(), std::move(text));
    return;
  }
  const std::string label = window.label();
  // The reply callback holds the label by value, so every reply is queued for this window.
  bridge_.handle(label, text, [this, label](Json reply) { enqueue(label, to_text(reply)); });
}

void GtkApp::on_link(GtkShellWindow& window, const std::string& url) {
  // A link outside the opener's scope is logged and left unopened.
  if (!bridge_.permissions().may_open_url(window.label(), url)) {
    std::fprintf(stderr, "[quorvel] link not opened from window %s: outside the opener's scope\n",
                 window.label().c_str());
    return;
  }
  if (auto opened = open_url(url); !opened)
    std::fprintf(stderr, "[quorvel] cannot open link: %s\n", opened.error().c_str());
}

Result<void> GtkApp::create_tray(const TrayOptions& options, std::function<void(const TrayEvent&)> handler) {
  return MainThread::call([&]() -> Result<void> { return tray_.create(options, std::move(handler)); });
}

Result<void> GtkApp::open_url(const std::string& url) { return open_with_system(url); }

Result<void> GtkApp::reveal_path(const std::string& path) { return reveal_in_file_manager(path); }

void GtkApp::settle_pages() {
  // It spins the main context, so it does nothing off the main thread.
  if (!MainThread::is_current()) return;
  std::vector<std::shared_ptr<GtkShellWindow>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    windows = windows_;
  }
  auto deadline = std::chrono::steady_clock::now() + kExitPagesBound;
  // The counter is shared with the callbacks, so one arriving after the deadline still has valid
  // storage.
  auto pending = std::make_shared<std::size_t>(windows.size());
  for (const auto& w : windows) w->settle_page([pending] { --*pending; });
  while (*pending > 0 && std::chrono::steady_clock::now() < deadline) {
    // A non-blocking iteration; when nothing was dispatched it sleeps 1 ms instead of spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  if (*pending > 0)
    std::fprintf(stderr, "[quorvel] exit: %zu page(s) did not answer within %lld ms\n", *pending,
                 static_cast<long long>(kExitPagesBound.count()));
  // The engine's storage process writes the pages' local storage when its connection to this
  // process closes: close them now and give it a bounded time to finish.
  const auto storage = engine_storage_processes();
  // With no storage process found, the connections are left open.
  if (storage.empty()) return;
  hang_up_engine_connections();
  deadline = std::chrono::steady_clock::now() + kExitStorageBound;
  // A storage process counts as running while it exists and is not a zombie; kill with signal 0
  // only checks that it exists.
  const auto running = [&storage] {
    return std::ranges::any_of(storage, [](pid_t p) { return ::kill(p, 0) == 0 && !is_zombie(p); });
  };
  while (std::chrono::steady_clock::now() < deadline && running()) g_usleep(2000);
  if (running())
    std::fprintf(stderr, "[quorvel] exit: the engine's storage process did not end within %lld ms\n",
                 static_cast<long long>(kExitStorageBound.count()));
}

void GtkApp::show_notice(const std::string& title, const std::string& text) {
  // The dialog has no parent, stays above other windows, and destroys itself on any response.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                                             GTK_BUTTONS_CLOSE, "%s", title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void GtkApp::at_exit(std::function<void()> step) { exit_steps_.push_back(std::move(step)); }

void GtkApp::run_exit_steps() {
  // Steps run in registration order and only once, since the list is taken out empty first.
  for (auto& step : std::exchange(exit_steps_, {})) step();
}

void GtkApp::exit(int status) {
  settle_pages();
  run_exit_steps();
  // _Exit flushes no stdio buffers and runs no atexit handlers or static destructors, hence the
  // explicit flush.
  std::fflush(nullptr);
  std::_Exit(status);
}

Result<void> GtkApp::restart() {
  settle_pages();
  run_exit_steps();
  std::vector<char*> args;
  // The exec argument list is argv_ followed by the null terminator that execv needs.
  for (const auto& a : argv_) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  // Done after the flush; descriptors 0 to 2 stay open across the exec.
  close_on_exec_from_3();
  execv(executable_.c_str(), args.data());
  // Reached only when execv fails, with errno set by it.
  return util::err(std::string("cannot restart: ") + std::strerror(errno));
}

}  // namespace shell::gtk
