#pragma once
// One connection to the Wayland compositor with a thread of its own that dispatches its
// events. Each Wayland service of the platform opens its own, so none waits for another
// and none needs the GTK main loop. Objects are bound before `start` (on the caller's
// thread) or later on the connection's thread; after `start` every proxy belongs to that
// thread, which is where jobs posted with `post` run.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "util/result.hpp"

struct wl_display;
struct wl_registry;
struct wl_proxy;
struct wl_interface;

namespace platform::wayland {

struct Global {
  std::uint32_t name = 0;
  std::string interface;
  std::uint32_t version = 0;
};

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // What the connection's thread calls besides dispatching Wayland events.
  struct Hooks {
    // After events were dispatched and jobs ran, and when a deadline passed.
    std::function<void(Clock::time_point now)> on_wake;
    // The next time on_wake must run without an event; none: only on events.
    std::function<std::optional<Clock::time_point>()> deadline;
    // Once, when the compositor closed the connection or it failed.
    std::function<void()> on_lost;
    // Globals announced or withdrawn while the thread runs.
    std::function<void(const Global&)> on_global;
    std::function<void(std::uint32_t name)> on_global_remove;
  };

  // Connects to the named display (empty: $WAYLAND_DISPLAY) and reads its globals.
  static util::Result<std::unique_ptr<Connection>> open(const std::string& display_name);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  wl_display* display() const { return display_; }
  // The globals the compositor announced (kept up to date while the thread runs).
  std::vector<Global> globals() const;
  std::optional<Global> find(const std::string& interface) const;
  // Binds a global at the lower of its version and max_version.
  wl_proxy* bind(const Global& global, const wl_interface* interface, std::uint32_t max_version);
  // Waits until the compositor has handled every request sent so far (before start only).
  bool roundtrip();

  // Starts the thread; named for per-thread figures.
  void start(const char* thread_name, Hooks hooks);
  // Ends the thread (joins it); proxies may be destroyed by their owner afterwards.
  void stop();
  bool alive() const { return !lost_.load(); }

  // Runs job on the connection's thread; false when the thread is gone (the job is dropped).
  bool post(std::function<void()> job);

  // Thread only: wait also for fd, calling fn with the poll revents; one watch per fd.
  void watch(int fd, short events, std::function<void(short revents)> fn);
  void unwatch(int fd);

 private:
  struct Watch {
    int fd;
    short events;
    std::function<void(short)> fn;
  };
  Connection(wl_display* display, wl_registry* registry, int wake_fd);
  void run();
  void run_jobs();
  void lose();
  static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                        std::uint32_t version);
  static void on_global_remove(void* data, wl_registry* registry, std::uint32_t name);

  wl_display* display_;
  wl_registry* registry_;
  int wake_fd_;
  Hooks hooks_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> lost_{false};
  std::vector<Watch> watches_;  // thread only

  mutable std::mutex mutex_;
  std::vector<Global> globals_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;

  std::thread thread_;
};

}  // namespace platform::wayland
