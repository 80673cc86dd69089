#include <chrono>
#include <iostream>

#include "shell/shell.hpp"
#include "updates/native_updater.hpp"
#include "updates/updates.hpp"

namespace updates {

namespace {

constexpr auto kFirstCheckDelay = std::chrono::seconds(20);
constexpr auto kCheckInterval = std::chrono::seconds(21'600);

// One round: check (unless an installation runs) on the task pool, then wait the interval
// from the moment the check ended or was skipped.
void background_round(shell::App& app) {
  app.spawn_task([&app] {
    if (!INSTALLING.load()) {
      auto result = check_now(app);
      if (!result) std::cerr << "Update check failed: " << result.error() << '\n';
    }
    app.run_after(kCheckInterval, [&app] { background_round(app); });
  });
}

}  // namespace

void start_background_checks(shell::App& app) {
  // What an install killed half-way left beside the bundle (it may be large).
  app.spawn_task([] { remove_interrupted_installs(); });
  app.run_after(kFirstCheckDelay, [&app] { background_round(app); });
}

}  // namespace updates
