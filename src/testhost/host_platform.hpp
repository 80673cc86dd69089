#pragma once
// The simulated platform services of the test host, and the bundle that points at them.
#include "platform/platform.hpp"
#include "platform/sim/sim_displays.hpp"
#include "platform/sim/sim_frontmost.hpp"
#include "platform/sim/sim_input.hpp"
#include "platform/sim/sim_pasteboard.hpp"
#include "util/clock.hpp"

namespace testhost {

struct HostPlatform {
  explicit HostPlatform(util::Clock& clock);
  HostPlatform(const HostPlatform&) = delete;
  HostPlatform& operator=(const HostPlatform&) = delete;

  platform::sim::SimPasteboard pasteboard;
  platform::sim::SimDisplays displays;
  platform::sim::SimPointer pointer;
  platform::sim::SimKeyboard keyboard;
  platform::sim::SimHotKeys hotkeys;
  platform::sim::SimAccessibility accessibility;
  platform::sim::SimFrontmost frontmost;

  platform::Platform bundle();
};

}  // namespace testhost
