/*
 * Turns a platform key into its X key code by adding 8 to its evdev code.
 */
#include "platform/x11/x11_keycodes.hpp"

#include "platform/evdev_codes.hpp"

namespace platform::x11 {

KeyCode keycode_for(Key key) { return static_cast<KeyCode>(evdev_code(key) + 8); }

}  // namespace platform::x11
