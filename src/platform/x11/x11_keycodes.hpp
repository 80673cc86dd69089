#pragma once
// Physical keys as X key codes: the evdev scan code plus 8, as X servers on Linux number them.
#include <X11/Xlib.h>

#include "platform/input.hpp"

namespace platform::x11 {

KeyCode keycode_for(Key key);

}  // namespace platform::x11
