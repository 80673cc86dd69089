/*
 * Builds a SimApp from the config and hooks, creates each configured window, then runs the setup
 * hook. A failed setup stores and prints its error line, stops the scheduler and returns 101. An
 * ExitRequested thrown during start-up or by on_ready ends run with its status. Otherwise run
 * returns 0 in manual mode or the loop's result.
 */
#include "shell/sim/sim_runner.hpp"

#include <iostream>

namespace shell::sim {

SimRunner::SimRunner(platform::Platform platform, util::Clock& clock, SimRunnerOptions options)
    : platform_(platform), clock_(clock), options_(std::move(options)) {}

SimRunner::~SimRunner() = default;

int SimRunner::run(AppConfig config, Hooks hooks) {
  hooks_ = std::move(hooks);
  app_ = std::make_unique<SimApp>(std::move(config), platform_, clock_, options_.app);
  app_->set_hooks(hooks_.window_event, hooks_.command);
  app_->set_resources(hooks_.resources);
  std::ostream& errors = options_.errors ? *options_.errors : std::cerr;

  try {
    // Results of create_window are discarded, so a window that fails to open does not stop
    // start-up.
    for (const auto& w : app_->config().windows) (void)app_->create_window(w);
    if (hooks_.setup) {
      auto r = hooks_.setup(*app_);
      if (!r) {
        failure_line_ = r.error();
        errors << failure_line_ << std::endl;
        app_->scheduler().stop();
        return 101;
      }
    }
  } catch (const ExitRequested& e) {
    return e.status;
  }
  app_->mark_ready();
  if (options_.on_ready) {
    try {
      options_.on_ready(*app_);
    } catch (const ExitRequested& e) {
      return e.status;
    }
  }
  if (!options_.threaded) return 0;
  return app_->run_loop();
}

}  // namespace shell::sim
