#include "platform/wayland/wl_connection.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>

#include "util/thread_name.hpp"

namespace platform::wayland {
util::Result<std::unique_ptr<Connection>> Connection::open(const std::string& display_name) {
  wl_display* display = wl_display_connect(display_name.empty() ? nullptr : display_name.c_str());
  if (display == nullptr) return util::err("cannot connect to the Wayland display");
  wl_registry* registry = wl_display_get_registry(display);
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (registry == nullptr || wake < 0) {
    if (wake >= 0) close(wake);
    if (registry != nullptr) wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return util::err("cannot set up the Wayland connection");
  }
  std::unique_ptr<Connection> connection(new Connection(display, registry, wake));
  static const wl_registry_listener listener = {&Connection::on_global, &Connection::on_global_remove};
  wl_registry_add_listener(registry, &listener, connection.get());
  if (!connection->roundtrip()) return util::err("the Wayland display closed the connection");
  return connection;
}

Connection::Connection(wl_display* display, wl_registry* registry, int wake_fd)
    : display_(display), registry_(registry), wake_fd_(wake_fd) {}

Connection::~Connection() {
  stop();
  wl_registry_destroy(registry_);
  wl_display_disconnect(display_);
  close(wake_fd_);
}

void Connection::on_global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                           std::uint32_t version) {
  auto* self = static_cast<Connection*>(data);
  const Global global{name, interface, version};
  bool running = false;
  {
    std::lock_guard lock(self->mutex_);
    self->globals_.push_back(global);
    running = self->running_;
  }
  if (running && self->hooks_.on_global) self->hooks_.on_global(global);
}

void Connection::on_global_remove(void* data, wl_registry*, std::uint32_t name) {
  auto* self = static_cast<Connection*>(data);
  bool running = false;
  {
    std::lock_guard lock(self->mutex_);
    std::erase_if(self->globals_, [name](const Global& g) { return g.name == name; });
    running = self->running_;
  }
  if (running && self->hooks_.on_global_remove) self->hooks_.on_global_remove(name);
}

std::vector<Global> Connection::globals() const {
  std::lock_guard lock(mutex_);
  return globals_;
}

std::optional<Global> Connection::find(const std::string& interface) const {
  std::lock_guard lock(mutex_);
  for (const auto& g : globals_) {
    if (g.interface == interface) return g;
  }
  return std::nullopt;
}

wl_proxy* Connection::bind(const Global& global, const wl_interface* interface, std::uint32_t max_version) {
  const std::uint32_t version = std::min(global.version, max_version);
  return static_cast<wl_proxy*>(wl_registry_bind(registry_, global.name, interface, version));
}

bool Connection::roundtrip() { return wl_display_roundtrip(display_) >= 0; }

void Connection::start(const char* thread_name, Hooks hooks) {
  hooks_ = std::move(hooks);
  {
    std::lock_guard lock(mutex_);
    running_ = true;
  }
  std::string name = thread_name;
  thread_ = std::thread([this, name] {
    util::name_this_thread(name.c_str());
    run();
  });
}

void Connection::stop() {
  stop_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = write(wake_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  running_ = false;
  jobs_.clear();
}

bool Connection::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (!running_ || lost_) return false;
    jobs_.push_back(std::move(job));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = write(wake_fd_, &one, sizeof one);
  return true;
}

void Connection::watch(int fd, short events, std::function<void(short)> fn) {
  unwatch(fd);
  watches_.push_back(Watch{fd, events, std::move(fn)});
}

void Connection::unwatch(int fd) {
  std::erase_if(watches_, [fd](const Watch& w) { return w.fd == fd; });
}

void Connection::run_jobs() {
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(jobs_);
  }
  for (auto& job : jobs) job();
}

void Connection::lose() {
  {
    std::lock_guard lock(mutex_);
    lost_ = true;
    running_ = false;
  }
  if (hooks_.on_lost) hooks_.on_lost();
  run_jobs();  // jobs posted before the loss still run, and answer their callers
}

void Connection::run() {
  // Writing to a pipe whose reader left must fail with EPIPE here, not end the process.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  const int wl_fd = wl_display_get_fd(display_);
  std::vector<pollfd> fds;
  std::vector<Watch> ready;
  while (!stop_) {
    run_jobs();
    while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
    short wl_events = POLLIN;
    if (wl_display_flush(display_) < 0 && errno == EAGAIN) wl_events |= POLLOUT;

    int timeout = -1;
    const auto now = Clock::now();
    if (hooks_.deadline) {
      if (auto due = hooks_.deadline()) {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
        timeout = static_cast<int>(std::clamp<std::int64_t>(ms, 0, 1 << 30));
      }
    }
    fds.assign({{wl_fd, wl_events, 0}, {wake_fd_, POLLIN, 0}});
    for (const auto& w : watches_) fds.push_back({w.fd, w.events, 0});
    const int n = poll(fds.data(), fds.size(), timeout);
    if (n > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
      if (wl_display_read_events(display_) < 0) {
        lose();
        return;
      }
    } else {
      wl_display_cancel_read(display_);
    }
    if (fds[1].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const auto r = read(wake_fd_, &count, sizeof count);
    }
    if (wl_display_dispatch_pending(display_) < 0 || wl_display_get_error(display_) != 0) {
      lose();
      return;
    }
    // Handlers may add or remove watches: each ready one is looked up again before its call.
    ready.clear();
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents != 0) ready.push_back(Watch{fds[i].fd, fds[i].revents, {}});
    }
    for (const auto& r : ready) {
      auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) { return w.fd == r.fd; });
      if (it == watches_.end()) continue;
      auto fn = it->fn;
      fn(r.events);
    }
    run_jobs();
    if (hooks_.on_wake) hooks_.on_wake(Clock::now());
  }
}

}  // namespace platform::wayland
