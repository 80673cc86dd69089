/*
 * Runs the simulated main loop and task pool behind one mutex. post and post_after fill a FIFO
 * queue and a timer map ordered by due time, then by sequence number. drain and run_loop take work
 * from them through take_ready, which prefers posted tasks over due timers. spawn acts by mode:
 * Inline runs the task at once, Queued keeps it for run_tasks, and Pool hands it to worker threads
 * waiting on pool_cv_. Every task runs through run_guarded with the lock released, so a task may
 * post or spawn again without deadlock.
 */
#include "shell/sim/scheduler.hpp"

#include <algorithm>
#include <exception>
#include <iostream>

namespace shell::sim {

Scheduler::Scheduler(util::Clock& clock, TaskMode tasks, unsigned workers)
    : clock_(clock), task_mode_(tasks), main_thread_(std::this_thread::get_id()) {
  if (task_mode_ == TaskMode::Pool) {
    // Pool mode always starts at least four workers, so asking for 0 or 2 still starts 4.
    if (workers < 4) workers = 4;
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { worker(); });
  }
}

Scheduler::~Scheduler() { shutdown(); }

void Scheduler::shutdown() {
  {
    std::lock_guard lock(mutex_);
    pool_stop_ = true;
    stop_ = true;
  }
  pool_cv_.notify_all();
  main_cv_.notify_all();
  for (auto& t : workers_) {
    // Skips the calling thread, because a thread joining itself throws; this lets shutdown run
    // from inside a pool task.
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  }
  workers_.clear();
}

void Scheduler::run_guarded(const Task& task) {
  // ExitRequested and std::exception failures are swallowed, so one failing task does not end the
  // loop or a worker; other thrown types still propagate.
  try {
    task();
  } catch (const ExitRequested&) {
    // The exit is already recorded by the app.
  } catch (const std::exception& e) {
    std::cerr << "[sim] task failed: " << e.what() << std::endl;
  }
}

void Scheduler::post(Task task) {
  {
    std::lock_guard lock(mutex_);
    main_queue_.push_back(std::move(task));
  }
  main_cv_.notify_one();
}

void Scheduler::post_after(std::chrono::milliseconds delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    // timer_seq_ breaks ties, so two timers due at the same instant fire in the order they were
    // posted.
    timers_.emplace(TimerKey{clock_.steady_now() + delay, timer_seq_++}, std::move(task));
  }
  main_cv_.notify_one();
}

void Scheduler::spawn(Task task) {
  switch (task_mode_) {
    case TaskMode::Inline:
      run_guarded(task);
      return;
    case TaskMode::Queued: {
      std::lock_guard lock(mutex_);
      pool_queue_.push_back(std::move(task));
      // No notify is sent, because nothing waits on Queued tasks; they run only when run_tasks is
      // called.
      return;
    }
    case TaskMode::Pool: {
      {
        std::lock_guard lock(mutex_);
        pool_queue_.push_back(std::move(task));
      }
      pool_cv_.notify_one();
      return;
    }
  }
}

void Scheduler::worker() {
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      pool_cv_.wait(lock, [this] { return pool_stop_ || !pool_queue_.empty(); });
      // Stop wins over pending work: any tasks still queued are dropped, never run.
      if (pool_stop_) return;
      task = std::move(pool_queue_.front());
      pool_queue_.pop_front();
    }
    run_guarded(task);
  }
}

bool Scheduler::is_main_thread() const {
  std::lock_guard lock(mutex_);
  return std::this_thread::get_id() == main_thread_;
}

void Scheduler::set_main_thread(std::thread::id id) {
  std::lock_guard lock(mutex_);
  main_thread_ = id;
}

bool Scheduler::take_ready(Task& out) {
  if (!main_queue_.empty()) {
    out = std::move(main_queue_.front());
    main_queue_.pop_front();
    return true;
  }
  // Posted tasks go first, and only the earliest timer is checked, once the clock has reached it.
  // With a hand-moved clock, a timer due at now+100ms stays pending until the clock is advanced by
  // 100ms.
  if (!timers_.empty() && timers_.begin()->first.due <= clock_.steady_now()) {
    out = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    return true;
  }
  return false;
}

std::size_t Scheduler::drain() {
  std::size_t n = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      // stop_ is checked before each task, so after stop() the remaining tasks stay queued and are
      // not run.
      if (stop_ || !take_ready(task)) return n;
    }
    run_guarded(task);
    ++n;
  }
}

std::size_t Scheduler::run_tasks() {
  std::size_t n = 0;
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      // In Inline and Pool modes this returns 0 at once.
      if (stop_ || task_mode_ != TaskMode::Queued || pool_queue_.empty()) return n;
      task = std::move(pool_queue_.front());
      pool_queue_.pop_front();
    }
    run_guarded(task);
    ++n;
  }
}

std::size_t Scheduler::run_until_idle() {
  std::size_t total = 0;
  for (;;) {
    // Loops because a main task may queue pool work and a pool task may post to the main queue; it
    // ends only when a whole pass runs nothing.
    std::size_t n = drain() + run_tasks();
    if (n == 0) return total;
    total += n;
  }
}

std::size_t Scheduler::pending_timers() const {
  std::lock_guard lock(mutex_);
  return timers_.size();
}

std::size_t Scheduler::pending_tasks() const {
  std::lock_guard lock(mutex_);
  return pool_queue_.size();
}

void Scheduler::run_loop() {
  // From here on, is_main_thread answers true only on the thread running this loop.
  set_main_thread(std::this_thread::get_id());
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      while (!stop_ && !take_ready(task)) {
        // Timers follow the injected clock, which may be moved by hand: look again often.
        auto wait = std::chrono::milliseconds(20);
        if (!timers_.empty()) {
          auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
              timers_.begin()->first.due - clock_.steady_now());
          // Waits at most 20 ms, less when a timer is closer, but never under 1 ms. A timer that
          // fell due between checks would otherwise give a zero or negative wait and a busy spin.
          if (left < wait) wait = std::max(left, std::chrono::milliseconds(1));
        }
        main_cv_.wait_for(lock, wait);
      }
      if (stop_) return;
    }
    run_guarded(task);
  }
}

void Scheduler::stop() {
  {
    std::lock_guard lock(mutex_);
    // Only the main side stops; pool workers keep running until shutdown().
    stop_ = true;
  }
  main_cv_.notify_all();
}

bool Scheduler::stopped() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

}  // namespace shell::sim
