#pragma once
// Runs work on the GLib main thread. post() queues; call() runs at once on the main thread
// and otherwise queues and waits for the result (never call it while holding DbState).
#include <glib.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>

namespace shell::gtk {

class MainThread {
 public:
  // Records the calling thread as the main thread.
  static void bind() { id() = std::this_thread::get_id(); }
  static bool is_current() { return std::this_thread::get_id() == id(); }

  static void post(std::function<void()> task, int priority = G_PRIORITY_DEFAULT) {
    auto* heap = new std::function<void()>(std::move(task));
    g_idle_add_full(
        priority,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  template <class F>
  static auto call(F&& fn) -> std::invoke_result_t<F> {
    using T = std::invoke_result_t<F>;
    if (is_current()) return fn();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    post([promise, fn = std::forward<F>(fn)]() mutable {
      if constexpr (std::is_void_v<T>) {
        fn();
        promise->set_value();
      } else {
        promise->set_value(fn());
      }
    }, G_PRIORITY_HIGH_IDLE);
    return future.get();
  }

 private:
  static std::thread::id& id() {
    static std::thread::id main_id;
    return main_id;
  }
};

}  // namespace shell::gtk
