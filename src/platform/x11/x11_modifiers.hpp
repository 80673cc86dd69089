#pragma once
// The server's modifier layout: which mask bit Alt, Super and NumLock sit on, and which key
// codes count as held modifiers.
#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace platform::x11 {

struct ModifierLayout {
  unsigned int alt = Mod1Mask;
  unsigned int super = Mod4Mask;
  unsigned int num_lock = Mod2Mask;
  // Key codes bound to Shift, Control, Alt or Super.
  std::vector<KeyCode> modifier_keys;

  // The X mask of a combination's modifiers (platform::mods bits).
  unsigned int mask_of(std::uint8_t modifiers) const;
  // The platform::mods bits of an event state.
  std::uint8_t modifiers_of(unsigned int state) const;
};

ModifierLayout read_modifier_layout(Display* display);

}  // namespace platform::x11
