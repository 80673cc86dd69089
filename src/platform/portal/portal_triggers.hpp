#pragma once
// Key combinations in the trigger form of the desktop shortcuts specification, which the
// GlobalShortcuts portal takes as a preferred trigger: "CTRL+SHIFT+b", "LOGO+SHIFT+v".
#include <string>

#include "platform/input.hpp"

namespace platform::portal {

// Empty for a key that has no keysym name here.
std::string preferred_trigger(KeyCombo combo);

}  // namespace platform::portal
