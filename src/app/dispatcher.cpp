/*
 * Routes a page call to its registered command. command_dispatcher looks up the name and runs a
 * Sync command at once, answering it. Otherwise it moves the call into a job for the task pool:
 * directly for Task, or through the single SerialLane kept in the app's state for Serial.
 * run_command turns a std::exception thrown by a body into an error answer. make_command_hook
 * answers unknown names itself.
 */
#include "app/dispatcher.hpp"

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace app {

namespace {

util::Result<Json> run_command(const RegisteredCommand& spec, shell::App& app, const shell::Invocation& call) {
  try {
    // The context refers to call.window and call.args, so the call must outlive the body; the jobs
    // own their call for that reason.
    CommandContext ctx{app, call.window, call.args, spec.name};
    return spec.body(ctx);
  } catch (const std::exception& e) {
    return util::err(e.what());
  }
}

// The serial route's queue: one drain task at a time runs the calls in order.
class SerialLane : public std::enable_shared_from_this<SerialLane> {
 public:
  static std::shared_ptr<SerialLane> of(shell::App& app) {
    // The dispatcher runs on the main loop, so no second lane can be made meanwhile.
    auto lane = app.state().get<SerialLane>();
    if (!lane) {
      lane = std::make_shared<SerialLane>();
      app.state().put(lane);
    }
    return lane;
  }

  void submit(shell::App& app, std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      // A drain that is already running will pick up the new job. Only the submit that turns
      // running_ from false to true spawns a task, so at most one drain runs at a time.
      if (running_) return;
      running_ = true;
    }
    // The shared pointer keeps the lane alive for as long as the drain runs.
    app.spawn_task([self = shared_from_this()] { self->drain(); });
  }

 private:
  void drain() {
    for (;;) {
      std::function<void()> job;
      {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) {
          // running_ is cleared under the same lock as the empty check, so a later submit sees
          // false and starts a new drain; no job is left waiting.
          running_ = false;
          return;
        }
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // The job runs outside the lock, so submits from other threads do not wait for it.
      job();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;
};

}  // namespace

std::string command_not_found(const std::string& name) { return "Command " + name + " not found"; }

bool command_dispatcher(const CommandRegistry& registry, shell::App& app, shell::Invocation&& call) {
  const RegisteredCommand* spec = registry.find(call.command);
  // Returns before touching `call`, so the hook can still answer it.
  if (!spec) return false;
  if (spec->route == Route::Sync) {
    auto result = run_command(*spec, app, call);
    call.respond(std::move(result));
    return true;
  }
  // The spec is copied into the job, and after this line the caller's `call` is moved-from.
  auto job = [spec = *spec, &app, call = std::move(call)]() mutable {
    auto result = run_command(spec, app, call);
    call.respond(std::move(result));
  };
  if (spec->route == Route::Serial) {
    SerialLane::of(app)->submit(app, std::move(job));
  } else {
    app.spawn_task(std::move(job));
  }
  return true;
}

shell::CommandHook make_command_hook(std::shared_ptr<const CommandRegistry> registry) {
  return [registry = std::move(registry)](shell::App& app, shell::Invocation call) {
    if (!command_dispatcher(*registry, app, std::move(call)))
      call.respond(util::err(command_not_found(call.command)));
  };
}

}  // namespace app
