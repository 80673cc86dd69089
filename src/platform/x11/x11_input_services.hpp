#pragma once
// The X11 displays, pointer, keyboard, hot keys and trust check, each on its own connection.
#include <memory>

#include "platform/platform.hpp"
#include "platform/x11/x11_displays.hpp"
#include "platform/x11/x11_hotkeys.hpp"
#include "platform/x11/x11_keyboard.hpp"

namespace platform::x11 {

struct X11InputServices {
  std::unique_ptr<X11Displays> displays;  // also the pointer
  std::unique_ptr<X11Keyboard> keyboard;  // also the trust check
  std::unique_ptr<X11HotKeys> hotkeys;

  // Opens all three connections; display_name null for $DISPLAY.
  static util::Result<std::unique_ptr<X11InputServices>> open(const char* display_name = nullptr);
  // Puts the services into the bundle the shell hands to the core.
  void fill(Platform& platform) const;
};

}  // namespace platform::x11
