/*
 * Starts the program. The shell's hooks are assembled first, then the application context is built
 * on a dedicated thread with a larger stack. Only when that build succeeds are both handed to the
 * runner, whose status becomes the process's exit status.
 */
#include "compose/run.hpp"

#include <pthread.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>

#include "compose/command_line.hpp"
#include "compose/module_commands.hpp"
#include "app/clip_images.hpp"
#include "app/dispatcher.hpp"
#include "notch/thumbs.hpp"

namespace app {

namespace {

struct ContextJob {
  // Points at the caller's function, which stays alive because the caller joins the thread before
  // it returns.
  const std::function<util::Result<shell::AppConfig>()>* build;
  std::optional<util::Result<shell::AppConfig>> result;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->result.emplace((*job->build)());
  } catch (const std::exception& e) {
    // An exception from the build becomes an error result and does not leave the thread.
    job->result.emplace(util::err(e.what()));
  }
  return nullptr;
}

}  // namespace

util::Result<shell::AppConfig> build_context_on_thread(const std::function<util::Result<shell::AppConfig>()>& build) {
  ContextJob job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, CONTEXT_THREAD_STACK);
  pthread_t thread;
  // An empty build function counts as a creation failure (EINVAL), and no thread is started.
  int rc = build ? pthread_create(&thread, &attr, build_context_thread, &job) : EINVAL;
  pthread_attr_destroy(&attr);
  if (rc != 0)
    return util::err(std::string("failed to create the context-creation thread with an 8 MiB stack: ") +
                     std::strerror(rc));
  pthread_setname_np(thread, CONTEXT_THREAD_NAME);
  // Joining keeps job, which lives on this stack, valid for the whole run of the thread.
  pthread_join(thread, nullptr);
  // Any build error is reported with this fixed line, and the build's own message is not passed
  // on.
  if (!job.result || !job.result->ok()) return util::err("failed to build the generated application context");
  return std::move(*job.result);
}

shell::Hooks make_hooks(const RunOptions& options) {
  shell::Hooks hooks;
  hooks.plugins = {"opener", "global-shortcut", "updater", "process"};
  hooks.setup = [steps = options.steps](shell::App& app) { return setup_app(app, steps); };
  hooks.window_event = options.window_event;
  hooks.command = make_command_hook(build_command_registry());
  hooks.request = run_request;
  hooks.resources = {clip_picture_route(notch::get_notch_thumb)};
  return hooks;
}

int run(shell::Runner& runner, RunOptions options) {
  std::ostream& errors = options.errors ? *options.errors : std::cerr;
  // A file-size limit makes a write fail (a clip insert is then tried again) instead of
  // ending the process.
  std::signal(SIGXFSZ, SIG_IGN);
  auto hooks = make_hooks(options);
  auto context = build_context_on_thread(options.build_context);
  if (!context) {
    errors << context.error() << std::endl;
    // The failure line goes to the chosen stream, and the process ends with 101 without starting
    // the runner.
    return STARTUP_FAILURE_STATUS;
  }
  return runner.run(std::move(*context), std::move(hooks));
}

int run(shell::Runner& runner) { return run(runner, default_run_options()); }

}  // namespace app
