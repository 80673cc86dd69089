#pragma once
// Every simulated platform service, one desktop screen to start with, and the bundle that
// points at them (the test host and the core tests).
#include "platform/platform.hpp"
#include "platform/sim/sim_displays.hpp"
#include "platform/sim/sim_frontmost.hpp"
#include "platform/sim/sim_input.hpp"
#include "platform/sim/sim_pasteboard.hpp"
#include "util/clock.hpp"

namespace platform::sim {

struct SimPlatform {
  explicit SimPlatform(util::Clock& clock);
  SimPlatform(const SimPlatform&) = delete;
  SimPlatform& operator=(const SimPlatform&) = delete;

  SimPasteboard pasteboard;
  SimDisplays displays;
  SimPointer pointer;
  SimKeyboard keyboard;
  SimHotKeys hotkeys;
  SimAccessibility accessibility;
  SimFrontmost frontmost;

  platform::Platform bundle();
};

}  // namespace platform::sim
