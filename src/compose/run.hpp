#pragma once
// The program's entry chain: run assembles the shell's hooks, builds the application
// context on a thread of its own and hands both to the shell's runner.
#include <functional>
#include <iosfwd>

#include "app/setup.hpp"
#include "shell/app_config.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

namespace app {

inline constexpr int STARTUP_FAILURE_STATUS = 101;
inline constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;
inline constexpr const char* CONTEXT_THREAD_NAME = "app-context";

struct RunOptions {
  std::function<util::Result<shell::AppConfig>()> build_context;
  SetupSteps steps;
  shell::WindowEventHook window_event;
  std::ostream* errors = nullptr;  // nullptr: standard error
};

// The real setup steps, each calling its module.
SetupSteps default_setup_steps();

// The real context builder, setup steps and window-event handler.
RunOptions default_run_options();

// The plugins, the setup hook, the window-event hook and the command dispatcher.
shell::Hooks make_hooks(const RunOptions& options);

// Runs `build` on a thread with an 8 MiB stack and waits for it. Errors name the failure
// of the thread or of the build as the start-up failure line.
util::Result<shell::AppConfig> build_context_on_thread(const std::function<util::Result<shell::AppConfig>()>& build);

// Answers the process's exit status: the runner's, or 101 when start-up failed here.
int run(shell::Runner& runner, RunOptions options);
int run(shell::Runner& runner);

}  // namespace app
