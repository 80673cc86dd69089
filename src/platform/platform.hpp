#pragma once
// Platform services the core uses, one interface each. Implementations: platform/x11 (the
// desktop) and platform/sim (tests and the test host). The program's main builds them and
// hands this bundle to the shell; nothing reaches them through globals.

namespace platform {

class Pasteboard;     // platform/pasteboard.hpp
class Displays;       // platform/displays.hpp: monitors, scale factors, work areas, housings
class Pointer;        // platform/input.hpp: pointer location
class Keyboard;       // platform/input.hpp: key state, synthetic keys
class HotKeys;        // platform/input.hpp: global hot keys
class Accessibility;  // platform/input.hpp: may we post synthetic keys
class Frontmost;      // platform/frontmost.hpp: the active application and its re-activation

struct Platform {
  Pasteboard* pasteboard = nullptr;
  Displays* displays = nullptr;
  Pointer* pointer = nullptr;
  Keyboard* keyboard = nullptr;
  HotKeys* hotkeys = nullptr;
  Accessibility* accessibility = nullptr;
  Frontmost* frontmost = nullptr;
};

}  // namespace platform
