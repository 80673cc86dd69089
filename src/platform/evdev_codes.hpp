#pragma once
// Physical keys as Linux input (evdev) key codes, which Wayland keyboards and the portals use
// and X servers number 8 higher.
#include "platform/input.hpp"

namespace platform {

// The evdev code of the key; 0 for none.
int evdev_code(Key key);

// The evdev codes of the left-hand keys of the modifiers, Control, Shift, Alt, Super order.
inline constexpr int EVDEV_LEFT_CONTROL = 29;
inline constexpr int EVDEV_LEFT_SHIFT = 42;
inline constexpr int EVDEV_LEFT_ALT = 56;
inline constexpr int EVDEV_LEFT_SUPER = 125;

}  // namespace platform
