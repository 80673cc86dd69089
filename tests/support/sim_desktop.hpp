#pragma once
// A simulated desktop for window and shortcut tests: the sim shell with the four windows of
// the configuration (main shown; popup, control, settings hidden), simulated displays,
// pointer, keyboard, hot keys and trust check (and a clipboard when given), on one manual clock.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/sim/manual_clock.hpp"
#include "platform/sim/sim_displays.hpp"
#include "platform/sim/sim_input.hpp"
#include "shell/sim/sim_app.hpp"

namespace testsupport {

struct SimDesktop {
  platform::sim::ManualClock clock;
  platform::sim::SimDisplays displays;
  platform::sim::SimPointer pointer;
  platform::sim::SimKeyboard keyboard{clock};
  platform::sim::SimHotKeys hotkeys;
  platform::sim::SimAccessibility accessibility;
  std::unique_ptr<shell::sim::SimApp> app;

  explicit SimDesktop(std::vector<std::string> labels = {"main", "popup", "control", "settings"},
                      platform::Pasteboard* pasteboard = nullptr) {
    platform::Platform p;
    p.pasteboard = pasteboard;
    p.displays = &displays;
    p.pointer = &pointer;
    p.keyboard = &keyboard;
    p.hotkeys = &hotkeys;
    p.accessibility = &accessibility;
    app = std::make_unique<shell::sim::SimApp>(shell::AppConfig{}, p, clock);
    for (const auto& label : labels) {
      shell::WindowConfig config;
      config.label = label;
      config.visible = label == "main";
      (void)app->create_window(config);
    }
  }

  std::shared_ptr<shell::sim::SimWindow> window(const std::string& label) const { return app->window(label); }

  // Moves the clock on and runs what became due on the main loop.
  void advance(std::chrono::milliseconds d) {
    clock.advance(d);
    app->drain();
  }

  std::vector<std::string> events() const { return app->event_names("main"); }
};

}  // namespace testsupport
