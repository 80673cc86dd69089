#pragma once
// The simulated shell's main loop, timers and task pool.
//
// Main loop: tasks posted from any thread run on the main thread, either when a test calls
// drain() (manual mode) or in run_loop() (threaded mode, the test host). Timers are due on
// the injected clock's steady time; drain() fires those that are due now.
// Task pool: Inline runs a task at once on the caller's thread, Queued keeps it for
// run_tasks(), Pool runs it on worker threads.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "util/clock.hpp"

namespace shell::sim {

enum class TaskMode { Inline, Queued, Pool };

// Thrown by SimApp::exit to leave the code that asked for the exit; the scheduler swallows
// it around every task it runs. Not a std::exception, so command error handling lets it by.
struct ExitRequested {
  int status;
};

class Scheduler {
 public:
  Scheduler(util::Clock& clock, TaskMode tasks, unsigned workers = 4);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  void post(std::function<void()> task);
  void post_after(std::chrono::milliseconds delay, std::function<void()> task);
  void spawn(std::function<void()> task);

  bool is_main_thread() const;
  void set_main_thread(std::thread::id id);

  // Runs posted tasks and due timers on the calling thread until none is ready; the count run.
  // Once stop() was called (the app exited) nothing runs any more.
  std::size_t drain();
  // Runs queued pool tasks (Queued mode) on the calling thread; the count run.
  std::size_t run_tasks();
  // drain() and run_tasks() until both find nothing.
  std::size_t run_until_idle();
  std::size_t pending_timers() const;
  std::size_t pending_tasks() const;

  // Threaded mode: the calling thread becomes the main thread and runs posted tasks and
  // timers until stop().
  void run_loop();
  void stop();
  bool stopped() const;
  // Stops the loop and the pool and joins the workers; tasks not yet run are dropped.
  void shutdown();

  TaskMode task_mode() const { return task_mode_; }

 private:
  using Task = std::function<void()>;
  struct TimerKey {
    std::chrono::steady_clock::time_point due;
    std::uint64_t seq;
    bool operator<(const TimerKey& o) const { return due < o.due || (due == o.due && seq < o.seq); }
  };

  static void run_guarded(const Task& task);
  bool take_ready(Task& out);  // lock held by caller
  void worker();

  util::Clock& clock_;
  const TaskMode task_mode_;

  mutable std::mutex mutex_;
  std::condition_variable main_cv_;
  std::deque<Task> main_queue_;
  std::map<TimerKey, Task> timers_;
  std::uint64_t timer_seq_ = 0;
  std::thread::id main_thread_;
  bool stop_ = false;

  std::condition_variable pool_cv_;
  std::deque<Task> pool_queue_;
  bool pool_stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace shell::sim
