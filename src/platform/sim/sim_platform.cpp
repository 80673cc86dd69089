#include "platform/sim/sim_platform.hpp"

namespace platform::sim {

SimPlatform::SimPlatform(util::Clock& clock) : keyboard(clock) {
  // One 1920x1080 screen with a 28 px panel on top until the control channel says otherwise.
  auto screen = make_monitor({0, 0, 1920, 1080}, {0, 28, 1920, 1052}, 1, "sim-0");
  displays.set_monitors({screen});
  displays.set_primary(screen);
}

platform::Platform SimPlatform::bundle() {
  platform::Platform p;
  p.pasteboard = &pasteboard;
  p.displays = &displays;
  p.pointer = &pointer;
  p.keyboard = &keyboard;
  p.hotkeys = &hotkeys;
  p.accessibility = &accessibility;
  p.frontmost = &frontmost;
  return p;
}

}  // namespace platform::sim
