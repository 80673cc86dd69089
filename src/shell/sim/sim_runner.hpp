#pragma once
// shell::Runner over SimApp. run() makes the app, creates the configured windows, runs the
// setup hook on the calling thread and then either returns at once (manual mode: the test
// drives app() by hand) or runs the main loop on the calling thread until exit (threaded
// mode). A setup error is written as one line to the error stream and answers 101.
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "shell/sim/sim_app.hpp"

namespace shell::sim {

struct SimRunnerOptions {
  SimOptions app;
  bool threaded = false;
  std::ostream* errors = nullptr;  // nullptr: standard error
  // Called on the main thread once setup has returned success, before the loop runs.
  std::function<void(SimApp&)> on_ready;
};

class SimRunner final : public Runner {
 public:
  SimRunner(platform::Platform platform, util::Clock& clock, SimRunnerOptions options = {});
  ~SimRunner() override;

  int run(AppConfig config, Hooks hooks) override;

  SimApp* app() { return app_.get(); }
  const Hooks& hooks() const { return hooks_; }
  // The start-up failure line written, without its newline ("" when none).
  const std::string& failure_line() const { return failure_line_; }

 private:
  platform::Platform platform_;
  util::Clock& clock_;
  SimRunnerOptions options_;
  Hooks hooks_;
  std::unique_ptr<SimApp> app_;
  std::string failure_line_;
};

}  // namespace shell::sim
